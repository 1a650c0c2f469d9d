// zxferry info: what each file is and what it holds, as text or as one JSON document.
#include <nlohmann/json.hpp>

#include "zxferry/commands.h"
#include "zxferry/info.h"
#include "zxferry/plan.h"
#include "zxferry/version.h"

namespace zx::ferry {

int run_info(const InfoArgs& args, FileSystem& files, Report& report) {
  using nlohmann::json;
  std::vector<json> docs(args.files.size());
  int status = run_outcomes(
      args.files.size(), threads_for(args.common.jobs, files, args.files),
      [&](std::size_t i, Outcome& o) {
        const std::string& path = args.files[i];
        auto bytes = files.open_input(path);
        json& doc = docs[i];
        doc = bytes ? describe_file(path, bytes->bytes()) : describe_unreadable(path, bytes.error());
        if (!doc["recognised"].get<bool>())
          o.fail(path, doc.contains("error") ? doc["error"].get<std::string>()
                                              : "not recognised: " + doc["why"].get<std::string>());
        if (!args.json) {
          o.print(render_text(doc));
          doc = json();  // the text is out; only the JSON form keeps every description
        }
      },
      report);
  if (args.json) {
    json doc;
    doc["zxferry"] = ZXFERRY_VERSION;
    doc["files"] = json::array();
    for (json& d : docs) doc["files"].push_back(std::move(d));
    report.data(doc.dump(2) + "\n");
  }
  return status;
}

}  // namespace zx::ferry
