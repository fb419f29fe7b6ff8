#pragma once
// The command line: options, vname=value assignments and one input file.
#include <string>
#include <string_view>
#include <vector>

#include "model/run_context.hpp"

namespace kry {

// Splits `strng` into at most `nlmax` words separated by `delim`; each word
// is cut or blank-padded to `lword` characters.
std::vector<std::string> str2list(std::string_view strng, std::size_t lword, char delim,
                                  std::size_t nlmax);

// Walks the arguments (without the program name) left to right and fills
// ctx.opt and ctx.modpar. Bad arguments end the run.
void parse_command_line(RunContext& ctx, const std::vector<std::string>& args);

// The output file name: the -o base (or the input name) plus ".nc".
std::string derive_outfile(const RunOptions& opt);

}  // namespace kry
