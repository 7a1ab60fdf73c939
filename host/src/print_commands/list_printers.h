// The printer list: every printer this user can print to, sorted without
// regard to case, each name once.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "call/call.h"
#include "platform/printer_list.h"
#include "support/runtime.h"

namespace vorn::print {

// The name's full Unicode lower-case form (default case mapping, root locale:
// one letter may become several, a final capital sigma becomes ς). The input
// must be valid UTF-8.
std::string printer_sort_key(std::string_view name);

// Orders the spooler's names for display: stable sort by printer_sort_key,
// keys compared as UTF-8 bytes; then every name byte-equal to one already
// kept goes. Names that differ only in case all stay. Entries without a name
// are skipped; a name that is not valid UTF-8 has U+FFFD in place of each
// ill-formed part.
std::vector<std::string> sort_printer_names(std::vector<std::optional<std::string>> names);

// Enumerates and sorts. Failure: "Could not list the printers (Windows error {code})".
std::expected<std::vector<std::string>, std::string> enum_printer_names(const platform::PrinterList& printers);

// Command `print_list_printers` (no arguments): hands enum_printer_names to
// the blocking pool, which replies with a JSON array of names.
void print_list_printers(TaskRuntime& runtime, const platform::PrinterList& printers, Call& call);

}  // namespace vorn::print
