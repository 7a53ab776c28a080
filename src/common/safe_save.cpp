#include "common/safe_save.h"

#include "common/fatal.h"

std::string temporary_path(const std::string& folder, unsigned long process, unsigned long count) {
  return folder + "." + ProgramName + "-" + std::to_string(process) + "-" + std::to_string(count) +
         ".tmp";
}
