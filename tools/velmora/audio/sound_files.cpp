// The show's two sound files: the soundtrack and the hidden part's module.
#include "tools/velmora/audio/module.h"
#include "tools/velmora/audio/soundtrack.h"
#include "tools/velmora/gen/registry.h"

namespace {

gen_content make_soundtrack() { return gen_sound{soundtrack_rate, render_soundtrack(), 192}; }

// The show ends at 256 s; two more seconds let the last sound die away.
GEN_FILE("tavelune.mp3", gen_rule{.min_seconds = 258.0, .rate = 44100, .min_kbps = 192}, make_soundtrack);

gen_content make_module() { return xm_encode(compose_hidden_module()); }

// The hidden part rewinds through the module by (order, row) and takes it as 14 orders of 64 rows
// lasting 89 s, so the module must be laid out exactly so.
std::string module_layout_problem(const gen_content& content)
{
    xm_layout layout;
    if (!xm_read_layout(std::get<gen_bytes>(content), layout)) return "not a module";
    if (layout.orders != module_orders) return std::to_string(layout.orders) + " orders";
    for (std::size_t i = 0; i < layout.order_rows.size(); ++i)
        if (layout.order_rows[i] != module_rows)
            return "order " + std::to_string(i) + " has " + std::to_string(layout.order_rows[i]) + " rows";
    // A row lasts speed x 2.5 / bpm seconds.
    const double seconds = module_orders * module_rows * layout.speed * 2.5 / layout.bpm;
    if (seconds < 88.0 || seconds > 90.0) return "lasts " + std::to_string(seconds) + " s";
    return "";
}

GEN_FILE("hidden.mo3", gen_rule{.checks = {{"must be 14 orders of 64 rows lasting about 89 s", module_layout_problem}}},
         make_module);

}  // namespace
