// The commands a help text shows, written as the platform's shell takes them.
#pragma once

#include <string>

// The help text with its commands for a POSIX shell ('quoted' patterns,
// paths with '/') as cmd takes them: every line that begins "Example: ",
// and every 'cmp-pack ...' command quoted in the prose, in double quotes and
// with backslashes. cmd passes single quotes on as part of the argument.
std::string cmd_examples(const std::string& help);

// The help text as this platform's shell takes it: cmd_examples on
// Windows, help itself elsewhere.
std::string shell_examples(const std::string& help);
