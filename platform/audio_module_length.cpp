// How long a module plays, read by libopenmpt: shared by the SDL and the browser builds.
#include "platform/audio.h"

#if __has_include(<libopenmpt/libopenmpt.h>)
#include <libopenmpt/libopenmpt.h>

double audio_module_seconds(const void* data, std::size_t size)
{
    if (!data || size == 0) return 0.0;
    int error = 0;
    openmpt_module* module = openmpt_module_create_from_memory2(data, size, openmpt_log_func_silent, nullptr, nullptr,
                                                                nullptr, &error, nullptr, nullptr);
    if (!module) return 0.0;
    const double seconds = openmpt_module_get_duration_seconds(module);
    openmpt_module_destroy(module);
    return seconds;
}
#else
// A browser build without the module library: the hidden show refuses to play before it asks.
double audio_module_seconds(const void*, std::size_t) { return 0.0; }
#endif
