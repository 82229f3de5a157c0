/*
 * Checks five file names from the configuration for NUL bytes and ties a failure to the item that
 * holds the name.
 */
#include "node/config_names.h"

#include <string>
#include <utility>

#include "base/errors.h"
#include "files/names.h"

namespace pel {

void RequireUsableNames(const ConfigValues& config) {
  const std::pair<const std::string*, const char*> names[] = {
      {&config.caller_file, "CallerFile, item 4"},
      {&config.header_file, "HeaderFile, item 22"},
      {&config.footer_file, "FooterFile, item 23"},
      {&config.work_path, "WorkPath, item 26"},
      {&config.bulletin_file, "BulletinFile, item 27"},
  };
  // The order of the list decides which item is reported when several are bad.
  for (const auto& named : names) WithItem(named.second, [&] { RequireNoNul(*named.first); });
}

}  // namespace pel
