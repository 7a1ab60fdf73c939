#include "lib/startup.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/os.h"

#if VORN_WINDOWS
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace vorn {
namespace {

std::size_t g_stack = 0;
std::string g_name;

GeneratedContext observe_thread() {
#if VORN_WINDOWS
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  g_stack = high - low;
  // Not declared by the compiler's headers; Windows 10 1607 and later.
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  const auto get_description = reinterpret_cast<GetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  PWSTR description = nullptr;
  if (get_description != nullptr && SUCCEEDED(get_description(GetCurrentThread(), &description))) {
    for (const wchar_t* c = description; *c != 0; ++c) g_name.push_back(static_cast<char>(*c));
    LocalFree(description);
  }
#else
  pthread_attr_t attr;
  pthread_getattr_np(pthread_self(), &attr);
  pthread_attr_getstacksize(&attr, &g_stack);
  pthread_attr_destroy(&attr);
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  g_name = name;
#endif
  return generate_context();
}

TEST(Startup, ContextIsBuiltOnANamedThreadWith8MiBOfStack) {
  auto context = generate_context_on_thread(observe_thread);
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(g_stack, 8u * 1024 * 1024);
  EXPECT_EQ(g_name, kContextThreadName);
  EXPECT_NE(g_name, "unit_tests");
  EXPECT_EQ(context->config.windows.size(), 1u);
}

GeneratedContext failing() { throw std::runtime_error("invalid package version text"); }

TEST(Startup, FailingContextGivesItsMessageThenTheContextLine) {
  auto context = generate_context_on_thread(failing);
  ASSERT_FALSE(context);
  EXPECT_EQ(context.error(), "invalid package version text\nthe generated context failed during its creation");
}

// Linux: the embedded 128 x 128 image. Windows: the program file's icon
// resource at the system's large-icon size (this test program links the
// same resources).
TEST(Startup, ContextCarriesTheEmbeddedWindowIcon) {
#if VORN_WINDOWS
  const int cx = GetSystemMetrics(SM_CXICON);
  const std::uint32_t size = cx > 0 ? static_cast<std::uint32_t>(cx) : 32;
#else
  const std::uint32_t size = 128;
#endif
  const GeneratedContext context = generate_context();
  ASSERT_TRUE(context.default_window_icon);
  EXPECT_EQ(context.default_window_icon->width, size);
  EXPECT_EQ(context.default_window_icon->height, size);
  ASSERT_EQ(context.default_window_icon->rgba.size(), std::size_t(size) * size * 4);
  // The corners are transparent and the centre is the white cross.
  EXPECT_EQ(context.default_window_icon->rgba[3], 0);
  const std::size_t centre = (std::size_t(size / 2) * size + size / 2) * 4;
  EXPECT_EQ(context.default_window_icon->rgba[centre], 255);
  EXPECT_EQ(context.default_window_icon->rgba[centre + 3], 255);
}

}  // namespace
}  // namespace vorn

// The Linux programs decode their embedded PNG icon; the Windows programs
// load an icon resource instead (tests/platform/windows).
#if !VORN_WINDOWS
#include "platform/linux/png_icon.h"

namespace vorn {
namespace {

TEST(WindowIcon, DamagedImageIsAnErrorNotACrash) {
  std::vector<std::uint8_t> png(app_icon_png().begin(), app_icon_png().end());
  png.resize(png.size() / 2);
  EXPECT_FALSE(decode_png(png));
  const std::uint8_t junk[] = {1, 2, 3};
  auto bad = decode_png(junk);
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().empty());
}

}  // namespace
}  // namespace vorn
#endif
