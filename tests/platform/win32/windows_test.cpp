// Window handles, sent and posted messages, box owners and chooser hooks.
#include <gtest/gtest.h>

#include <thread>

#include "win32/win32.h"

namespace {

TEST(Windows, SendIsDirectPostIsQueuedAndDroppedForAGoneWindow) {
  std::vector<std::pair<unsigned, intptr_t>> seen;
  vw::HWND w = vw::RegisterWindow([&](vw::HWND, unsigned m, uintptr_t, intptr_t l) {
    // Returning twice the argument shows that SendMessage passes the procedure's result back: 21
    // gives 42.
    seen.push_back({m, l});
    return l * 2;
  });
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(vw::IsWindow(w));
  EXPECT_EQ(vw::SendMessage(w, vw::WM_USER, 0, 21), 42);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(vw::PostMessage(w, vw::WM_USER + 1, 0, 5));
  EXPECT_EQ(seen.size(), 1u);  // not yet
  // Delivery happens here, on the pumping thread, and the result is the number of queued messages
  // taken.
  EXPECT_EQ(vw::PumpPostedMessages(), 1);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].first, vw::WM_USER + 1u);
  // Posted, then the window goes before delivery: nothing is called.
  EXPECT_TRUE(vw::PostMessage(w, vw::WM_USER + 2, 0, 0));
  EXPECT_TRUE(vw::UnregisterWindow(w));
  // The message still counts as taken although its window is gone and nothing is called.
  EXPECT_EQ(vw::PumpPostedMessages(), 1);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_FALSE(vw::PostMessage(w, vw::WM_USER, 0, 0));
  // Sending to a missing window gives 0 and does not fail loudly.
  EXPECT_EQ(vw::SendMessage(w, vw::WM_USER, 0, 0), 0);
}

TEST(Windows, PostGoesThroughTheWindowsPosterFromAnyThread) {
  std::vector<std::function<void()>> posted;
  std::mutex m;
  int delivered = 0;
  vw::HWND owner = vw::RegisterWindow([](vw::HWND, unsigned, uintptr_t, intptr_t) { return intptr_t{0}; });
  vw::HWND w = vw::RegisterWindow([&](vw::HWND, unsigned, uintptr_t, intptr_t) { return intptr_t{++delivered}; },
                                  [&](std::function<void()> call) {
                                    // The poster runs on the thread that posts, so the list needs
                                    // a lock while that thread is alive.
                                    std::lock_guard<std::mutex> lock(m);
                                    posted.push_back(std::move(call));
                                  },
                                  owner);
  EXPECT_EQ(vw::GetOwner(w), owner);
  std::thread t([&] { vw::PostMessage(w, vw::WM_APP, 0, 0); });
  // After the join the list can be read without the lock.
  t.join();
  EXPECT_EQ(delivered, 0);
  ASSERT_EQ(posted.size(), 1u);
  // Delivery is up to whoever holds the call. Running it here stands for a host's event loop.
  posted[0]();
  EXPECT_EQ(delivered, 1);
  vw::UnregisterWindow(w);
  vw::UnregisterWindow(owner);
}

TEST(Windows, BoxesCarryOwnerAndTopmost) {
  vw::MessageBoxRecord got;
  auto previous = vw::SetMessageBoxHandler([&](const vw::MessageBoxRecord& b) {
    got = b;
    return vw::IDOK;
  });
  EXPECT_EQ(vw::MessageBox(0x10000, "text", "提示", vw::MB_OK | vw::MB_TOPMOST), vw::IDOK);
  // The owner handle belongs to no window registered in this test and is passed through as given.
  EXPECT_EQ(got.owner, 0x10000u);
  EXPECT_EQ(got.type & vw::MB_TOPMOST, vw::MB_TOPMOST);
  EXPECT_EQ(got.caption, "提示");
  // The handler refers to the local record, so it must be replaced before the test returns.
  vw::SetMessageBoxHandler(previous);
}

TEST(Windows, ChoosersCancelUnlessAHookAnswers) {
  vw::FileChooserRequest open;
  open.title = "open";
  // Without a hook there is nobody to ask, and the request ends as cancelled.
  EXPECT_FALSE(vw::ChooseFile(open));
  vw::FileChooserRequest::Kind kind{};
  vw::SetFileChooserHook([&](const vw::FileChooserRequest& r) -> std::optional<std::string> {
    kind = r.kind;
    if (r.kind == vw::FileChooserRequest::Folder) return std::nullopt;
    return "/tmp/chosen." + r.defaultExt;
  });
  vw::FileChooserRequest save;
  save.kind = vw::FileChooserRequest::Save;
  save.defaultExt = "pdf";
  EXPECT_EQ(vw::ChooseFile(save), "/tmp/chosen.pdf");
  EXPECT_EQ(kind, vw::FileChooserRequest::Save);
  vw::FileChooserRequest folder;
  folder.kind = vw::FileChooserRequest::Folder;
  // An empty answer from the hook means cancelled, just as having no hook does.
  EXPECT_FALSE(vw::ChooseFile(folder));
  // The hook refers to the local kind and must not outlive this test.
  vw::SetFileChooserHook(nullptr);
  EXPECT_FALSE(vw::ChooseFile(save));
}

}  // namespace
