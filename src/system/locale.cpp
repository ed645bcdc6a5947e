// Reads the locale from the environment and, where its name does not say, from its tables.
#include "system/locale.h"

#include <clocale>
#include <cstdlib>
#include <langinfo.h>

#include "app/run_notes.h"

namespace quorl {

std::optional<std::string> environmentLocaleNote() {
    const CharacterLocale locale = characterLocale(
        [](const char* variable) -> const char* { return std::getenv(variable); });
    // A name that says UTF-8 is taken at its word: its tables need not be loaded.
    if (namesUtf8(locale.name)) return std::nullopt;
    std::optional<std::string> charset;
    if (std::setlocale(LC_CTYPE, "") != nullptr) charset = nl_langinfo(CODESET);
    std::setlocale(LC_CTYPE, "C");
    return localeNote(locale, charset);
}

} // namespace quorl
