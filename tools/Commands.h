// The subcommands of the vovoze tool. Each takes the words after its name and returns the exit
// status; a wrong command line is thrown as UsageError.
#pragma once

#include <string>
#include <vector>

namespace vovoze::tool {

using Args = std::vector<std::string>;

int RunFormat(Args const& args);
int RunEvents(Args const& args);
int RunExtract(Args const& args);
int RunCall(Args const& args);
int RunSettings(Args const& args);
int RunCheck(Args const& args);

}  // namespace vovoze::tool
