// Hostile shapes of later updates (long /Parent chains, rings of /Kids, thousands of objects in
// object streams, a certified form filled at once, cross-reference streams of millions of free
// rows) keep the verdict a reader must give them. Their cost is measured by
// bench/kernel_verify/shapes_bench.cpp at full size; here they are small, with a twin that
// hides one change no rule allows among the many objects, so that a verifier that skips what
// it finds in bulk is caught.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fixture.h"
#include "hostile_shapes.h"
#include "kernel_codes.h"
#include "orbisk/orbisk.h"
#include "win32/win32.h"

namespace shapes = kvf::shapes;

namespace {

class HostileShapes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = kvf::temp_dir();
    kvf::use_private_home(root_, /*with_device=*/false);
    ASSERT_EQ(PDF_Client_Init(), 0);
    id_ = kvf::make_identity("Shape Signer", root_);
  }

  static std::string root_;
  static std::unique_ptr<kvf::Identity> id_;
};
std::string HostileShapes::root_;
std::unique_ptr<kvf::Identity> HostileShapes::id_;

}  // namespace

TEST_F(HostileShapes, KeepTheirVerdict) {
  struct Row {
    const char* what;
    std::function<std::string(const kvf::Identity&)> make;
    int signatures;
    bool valid;
    const char* reason;  // the start of the change analysis's reason of a refused file
  };
  const Row rows[] = {
      {"a signature field under a chain of 400 parents", [](auto& id) { return shapes::parent_chain(400, id); }, 2, true,
       ""},
      {"400 signature fields whose kids form a ring", [](auto& id) { return shapes::kids_ring(400, id); }, 1, true, ""},
      {"the same with an action on one field of the ring",
       [](auto& id) { return shapes::kids_ring(400, id, true); }, 1, false, "revision 3: "},
      {"3,000 new objects in one object stream", [](auto& id) { return shapes::packed_objects(3000, 3000, false, false, id); },
       1, true, ""},
      {"800 annotations in one object stream",
       [](auto& id) { return shapes::packed_objects(800, 800, false, true, id); }, 1, true, ""},
      {"the signed objects written again beside 3,000 new ones in streams of 1,000",
       [](auto& id) { return shapes::packed_objects(3000, 1000, true, false, id); }, 1, true, ""},
      {"the same with the page's MediaBox changed among them",
       [](auto& id) { return shapes::packed_objects(3000, 1000, true, false, id, true); }, 1, false,
       "revision 3: "},
      {"a certified form of 300 text fields filled", [](auto& id) { return shapes::filled_form(300, id); }, 1, true, ""},
      {"the same with the last field made read-only",
       [](auto& id) { return shapes::filled_form(300, id, true); }, 1, false, "revision 3: "},
      {"the first of 2,000 tagged notes deleted with its structure after a P=3 certification",
       [](auto& id) { return shapes::tagged_notes(2000, id); }, 1, true, ""},
      {"the same after a P=2 certification, which lets no annotation go",
       [](auto& id) { return shapes::tagged_notes(2000, id, 2); }, 1, false, "revision 3: "},
      {"an update of 200,000 free rows after the signature",
       [](auto& id) { return shapes::free_rows(200000, id); }, 1, false, "revision 3: unreadable"},
      {"200,000 free rows in the signed revision's own section",
       [](auto& id) { return shapes::free_rows_signed_later(200000, id); }, 1, true, ""},
  };
  int k = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string path = root_ + "/shape" + std::to_string(++k) + ".pdf";
    kvf::write_file(path, r.make(*id_));
    std::string out;
    EXPECT_EQ(kvf::run("qpdf --check " + path + " 2>&1", &out), 0) << out;
    const kvf::FileAnswers a = kvf::verify_each_signature(path, root_ + "/work" + std::to_string(k) + ".pdf", 4);
    EXPECT_EQ(a.count, r.signatures) << a.text();
    EXPECT_EQ(a.all, r.valid ? 0 : VEMO_ERR_VERIFY) << a.text();
    const std::string reason = kvf::first_change_reason(path);
    if (r.valid) {
      EXPECT_EQ(reason, "");
    } else {
      EXPECT_EQ(reason.rfind(r.reason, 0), 0u) << reason;
    }
  }
}
