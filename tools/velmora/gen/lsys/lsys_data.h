#pragma once
// The L-system scenes' grammar files as their generator checks them, for tests that change a
// made file and see whether its rule still holds.
#include <optional>
#include <string>

// The text `velmora gen` makes for the named .l3 file, and what is wrong with `text` under that
// file's rule (nothing when it keeps it).
std::string lsys_grammar_text(const std::string& name);
std::optional<std::string> lsys_grammar_violation(const std::string& name, const std::string& text);
