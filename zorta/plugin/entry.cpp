// The one symbol the library exports.

#include "tessaplate-clap/entry.hpp"
#include "tessaplate-clap/clap.hpp"
#include "zorta_plugin.hpp"

extern "C" {
// The extern declaration must come first: a namespace-scope const otherwise has internal linkage
// and would not be exported.
__attribute__((visibility("default"))) extern const tessaplate_clap::abi::clap_plugin_entry_t clap_entry;
const tessaplate_clap::abi::clap_plugin_entry_t clap_entry =
    tessaplate_clap::Entry<zorta::ZortaPlugin>::entry();
}
