// The attack generator of the verification tests (tests/kernel_verify/mutation_gen.h) with
// libFuzzer choosing the mutations: a signed document of the tables, up to four of the
// mutations the generator proposes for it written as one later update, verified through
// PDF_Client_Verify; when the kernel accepts it, both renderers must find no pixel changed
// outside the rectangles an honest rule could name, and the signature count must stay. A
// violation aborts, so libFuzzer keeps the input (run with -fork=1 -ignore_crashes=1 to go on
// collecting them; `VEMO_MUTATION_FINDINGS=DIR` also keeps the mutated file there).
//
// Input: a base byte (modulo the number of bases), a transport byte, then two bytes for each
// mutation (its place among the proposals, big-endian, modulo their number).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixture.h"
#include "later_update.h"
#include "mutation_gen.h"
#include "win32/win32.h"

namespace {

struct Base {
  std::string pdf;
  int count = 0;
  std::vector<kmut::Mutation> proposals;
};
std::vector<Base> g_bases;

kvf::FileAnswers verify(const std::string& pdf) {
  const std::string path = vfuzz::folder() + "/mutated.pdf";
  vfuzz::write_file(path, pdf);
  return kvf::verify_each_signature(path, vfuzz::folder() + "/mutated-work.pdf", 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (vfuzz::init_kernel() != 0) return 1;
  const std::string dir = std::string(VEMO_SOURCE_DIR) + "/tests/kernel_verify/";
  vw::reg::SetString("HKEY_CURRENT_USER\\Software\\Vemo\\Cryptane", "TimeStampRoots",
                     dir + "crafted-updates/tsa-root.pem");
  for (const kmut::BaseDoc& b : kmut::signed_bases()) {
    Base base;
    base.pdf = vfuzz::read_source_file("tests/kernel_verify/" + std::string(b.file));
    base.proposals = kmut::propose(base.pdf);
    const kvf::FileAnswers a = verify(base.pdf);
    if (a.all != 0 || base.proposals.empty()) {
      std::fprintf(stderr, "%s: the base does not verify (%d) or gives no mutation\n", b.file, a.all);
      return 1;
    }
    base.count = a.count;
    g_bases.push_back(std::move(base));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || g_bases.empty()) return 0;
  const size_t which = data[0] % g_bases.size();
  const Base& base = g_bases[which];
  const auto transport = static_cast<kmut::Transport>(data[1] % 4);
  std::vector<kmut::Mutation> parts;
  for (size_t i = 2; i + 1 < size && parts.size() < 4; i += 2)
    parts.push_back(base.proposals[((data[i] << 8) | data[i + 1]) % base.proposals.size()]);
  const kmut::Mutation m = kmut::combine(parts, transport);
  const std::string after = kmut::apply(base.pdf, m);
  const kvf::FileAnswers a = verify(after);
  if (a.all != 0 || a.count < 1) return 0;
  std::vector<std::string> wrong = kmut::pixel_violations(base.pdf, after, 36, vfuzz::folder());
  if (a.count != base.count)
    wrong.push_back("the kernel reports " + std::to_string(a.count) + " signatures, the signed document " +
                    std::to_string(base.count));
  if (wrong.empty()) return 0;
  std::fprintf(stderr, "accepted and wrong: %s: %s (%s)\n", kmut::signed_bases()[which].file, m.label.c_str(),
               kmut::transport_name(transport));
  for (const std::string& w : wrong) std::fprintf(stderr, "  %s\n", w.c_str());
  if (const char* keep = std::getenv("VEMO_MUTATION_FINDINGS"))
    vfuzz::write_file(std::string(keep) + "/finding-" + std::to_string(getpid()) + "-" +
                          std::to_string(std::hash<std::string>()(after)) + ".pdf",
                      after);
  std::abort();
}
