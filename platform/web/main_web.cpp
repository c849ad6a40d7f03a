// The page's entry. The show's own main (frame/main.cpp, compiled here as tavelune_main) gives
// the browser its turns by unwinding and rewinding the stack, so the page's call into main has
// long returned when the show ends; exit() here, after the show's main really returns, ends the
// program and tells the page with the show's exit code.
#include <cstdlib>

int tavelune_main(int argc, char** argv);

int main(int argc, char** argv) { std::exit(tavelune_main(argc, argv)); }
