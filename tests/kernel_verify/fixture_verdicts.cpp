// The tables of signed files and their verdicts (see fixture.h), apart from fixture.cpp because
// they ask the kernel's own change analysis, which the other users of fixture.cpp do not link.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "fixture.h"
#include "kernel_codes.h"
#include "signed_revision.h"
#include "verify_diff.h"

namespace kvf {

std::vector<VerdictRow> read_verdict_rows(const std::string& dir) {
  std::vector<VerdictRow> rows;
  for (auto& cols : read_tsv(dir + "/EXPECTED.tsv")) {
    // read_tsv drops an empty last column, so short rows are filled with empty strings before
    // indexing; extra columns are cut.
    cols.resize(3);
    rows.push_back({cols[0], cols[1], cols[2]});
  }
  return rows;
}

std::string verdict_disagreement(const std::string& expected, const FileAnswers& a) {
  std::string why;
  if (expected == "valid") {
    if (a.all != 0) why += " all together do not verify;";
    // Without this test, a file with no signatures and an overall answer of 0 would pass as valid.
    if (a.count < 1) why += " no signature found;";
    for (size_t i = 0; i < a.each.size(); ++i)
      if (a.each[i] != 0) why += " signature " + std::to_string(i + 1) + " does not verify;";
  } else if (expected == "refused") {
    if (a.all != VEMO_ERR_VERIFY) why += " all together not refused with -2008;";
    bool one = false;
    // One refusal is enough, because other signatures in the same file may still verify. Only
    // those the caller asked for individually are in the list.
    for (int c : a.each) one = one || c == VEMO_ERR_VERIFY;
    if (!one) why += " no signature refused with -2008 on its own;";
  } else {
    why = " unknown verdict '" + expected + "';";
  }
  return why;
}

std::string first_change_reason(const std::string& path) {
  const std::string file = read_file(path);
  const int64_t signed_end = first_signed_end(file);
  // Returned as a reason, this text lacks the "revision " prefix, so check_verdict_table reports a
  // refused row that has no signature.
  if (signed_end < 0) return "no signature";
  const auto bytes = vemo::verify::Bytes(reinterpret_cast<const unsigned char*>(file.data()), file.size());
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  const vemo::verify::ChangeReport report =
      vemo::verify::analyse_changes(ctx, bytes, signed_end, static_cast<int64_t>(file.size()));
  fz_drop_context(ctx);
  return report.changed ? report.reason : std::string();
}

std::string check_verdict_table(const std::string& dir, const std::vector<VerdictRow>& rows, const std::string& work_dir,
                                const std::set<std::string>& still_disagree) {
  std::vector<std::string> wrong;
  int i = 0;
  for (const VerdictRow& r : rows) {
    // The running number gives each row its own working copy. At most 16 signatures are checked
    // singly.
    const FileAnswers a =
        verify_each_signature(dir + "/" + r.file, work_dir + "/work" + std::to_string(++i) + ".pdf", 16);
    std::string why = verdict_disagreement(r.expected, a);
    const std::string reason = first_change_reason(dir + "/" + r.file);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (r.expected == "refused" && reason.rfind("revision ", 0) != 0) why += " no revision named as changed;";
    const bool listed = still_disagree.count(r.file) > 0;
    // A row that agrees prints "ok", or "fixed" if it is listed; one that disagrees prints "BAD",
    // or "known" if it is listed. Only "BAD" and "fixed" rows enter the result, so the list cannot
    // go stale unnoticed.
    const char* mark = why.empty() ? (listed ? "fixed" : "ok") : (listed ? "known" : "BAD");
    printf("%-5s %-8s %-28s %s%s\n", mark, r.expected.c_str(), r.file.c_str(), a.text().c_str(), why.c_str());
    if (!reason.empty()) printf("      %s\n", reason.c_str());
    if (!why.empty() && !listed) wrong.push_back(r.file + " (" + r.expected + "):" + why + " [" + a.text() + "] " + r.what);
    if (why.empty() && listed) wrong.push_back(r.file + ": agrees now; take it off the list of known rows");
  }
  if (wrong.empty()) return "";
  std::string text = std::to_string(wrong.size()) + " of " + std::to_string(rows.size()) + " rows disagree:";
  for (const std::string& w : wrong) text += "\n  " + w;
  return text;
}

}  // namespace kvf
