#pragma once
// The command line: options, vname=value assignments and one input file.
#include <string>
#include <string_view>
#include <vector>

#include "model/run_context.hpp"

namespace kry {

// Splits `strng` into at most `nlmax` words separated by `delim`; each word
// is cut or blank-padded to `lword` characters.
// Classic name: str2list.
std::vector<std::string> split_list(std::string_view strng, std::size_t lword, char delim,
                                  std::size_t nlmax);

// Walks the arguments (without the program name) left to right and fills
// ctx.opt and ctx.params. Bad arguments end the run.
void parse_command_line(RunContext& ctx, const std::vector<std::string>& args);

// The command as a shell would take it back: "kry2nc" and the arguments,
// each quoted where it holds characters a shell reads.
std::string command_text(const std::vector<std::string>& args);

// The output file name: the -o base (or the input name) plus ".nc".
std::string derive_outfile(const FileOptions& files);

}  // namespace kry
