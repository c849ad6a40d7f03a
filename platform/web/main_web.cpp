// The page's entry. The show's own main (frame/main.cpp, compiled here as tavelune_main) gives
// the browser its turns by unwinding and rewinding the stack, so the page's call into main has
// long returned when the show ends. Once the show's main really returns, the page is told, with
// the show's exit code.
#include <emscripten.h>

// clang-format off
EM_JS(void, web_show_ended, (int code), {
    if (Module['tvEnded']) Module['tvEnded'](code);
});
// clang-format on

int tavelune_main(int argc, char** argv);

int main(int argc, char** argv)
{
    const int code = tavelune_main(argc, argv);
    web_show_ended(code);
    return code;
}
