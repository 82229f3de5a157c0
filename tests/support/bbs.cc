/*
 * Turns one set of configuration items into the paths of a BBS folder and writes the files found
 * there. The path methods and the writers share the stored items, so a test looks where the files
 * were put.
 */
#include "tests/support/bbs.h"

#include <utility>

namespace pel::test {

Bbs::Bbs(std::string dir, ConfigItems items) : dir_(std::move(dir)), items_(std::move(items)) {}

std::string Bbs::operator/(std::string_view name) const { return dir_ + "/" + std::string(name); }

// No slash is added after work_path, so it must end in one: dir "/t" and work_path "work/" turn
// "peltemp.all" into "/t/work/peltemp.all".
std::string Bbs::Work(std::string_view name) const {
  if (!items_.work_path.empty() && items_.work_path[0] == '/') {
    return items_.work_path + std::string(name);
  }
  return dir_ + "/" + items_.work_path + std::string(name);
}

std::string Bbs::Bulletin() const {
  if (!items_.bulletin_file.empty() && items_.bulletin_file[0] == '/') return items_.bulletin_file;
  return *this / items_.bulletin_file;
}

std::string Bbs::NodeHistory(std::string_view node) const {
  return Work("peltemp." + std::string(node));
}

std::string Bbs::Pending(std::string_view node) const {
  return Work("pelpend." + std::string(node));
}

std::string Bbs::CallerLog(std::string_view node) const {
  return *this / (items_.caller_file + std::string(node));
}

void Bbs::WriteNode(std::string_view node) const { WriteNode(node, items_); }

// Only the configuration text comes from `items`; the header, footer and work folder follow the
// stored `items_`.
void Bbs::WriteNode(std::string_view node, const ConfigItems& items) const {
  WriteFile(*this / ("pelcfg." + std::string(node)), ConfigText(items));
  WriteFile(*this / items_.header_file, kHeaderText);
  WriteFile(*this / items_.footer_file, kFooterText);
  if (!items_.work_path.empty()) MakeDir(Work(""));
}

void Bbs::WriteCallerLog(std::string_view node, const std::vector<Call>& calls) const {
  WriteFile(CallerLog(node), CallerLogText(calls));
}

std::string Bbs::NodeArgument(std::string_view node) {
  return "pelcfg." + std::string(node) + "/" + std::string(node);
}

}  // namespace pel::test
