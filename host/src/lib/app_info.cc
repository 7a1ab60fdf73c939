#include "lib/app_info.h"

#include "lib/context.h"
#include "support/json.h"

namespace vorn {

void write_app_info(std::string& out) {
  json::Writer w(out);
  w.begin_object();
  w.key("name").string(kAppInfoName);
  w.key("version").string(kVersion);
  w.key("shell").string(kAppInfoShell);
  w.end_object();
}

}  // namespace vorn
