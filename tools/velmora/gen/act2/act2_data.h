#pragma once
// The second act's generated binaries, for benchmarks and tests that render the show's own data.
#include "tools/velmora/gen/registry.h"

gen_content make_hhh_object();  // hhh.vox
gen_content make_iso_field();   // isoanim.dat
