// The user's interface language, as the web view takes it.
#include <windows.h>

#include "platform/desktop.hpp"
#include "platform/windows/wide_string.hpp"

namespace kinlume::platform {

std::vector<std::string> preferred_languages() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const LCID locale = MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT);
  // A neutral name ("ru") is as good as a specific one for the web view.
  const int length =
      ::LCIDToLocaleName(locale, name, LOCALE_NAME_MAX_LENGTH, LOCALE_ALLOW_NEUTRAL_NAMES);
  // The count includes the terminating NUL.
  if (length <= 1) return {};
  return {windows::narrow(std::wstring_view(name, static_cast<std::size_t>(length - 1)))};
}

}  // namespace kinlume::platform
