/*
 * Fills a version record from the macros of version.h and finds its string entries by name. Each
 * call of LoadVersionInfo builds a new record, so a change to one does not reach another.
 */
#include "resources/VersionInfo.h"

#include "resources/version.h"

#include <algorithm>

// Linear search in which case counts: "ProductName" matches, "productname" gives a null QString.
QString VersionInfo::String(const QString& name) const
{
    const auto entry =
        std::find_if(strings.begin(), strings.end(), [&name](const VersionString& s) { return s.name == name; });
    return entry == strings.end() ? QString() : entry->value;
}

VersionInfo LoadVersionInfo()
{
    VersionInfo info;
    // QStringLiteral takes a literal at compile time, so these macros must expand to string
    // literals.
    info.fileVersion = QStringLiteral(KORVO_FILE_VERSION);
    info.productVersion = QStringLiteral(KORVO_PRODUCT_VERSION);
    info.strings = {
        {QStringLiteral("CompanyName"), QStringLiteral(KORVO_COMPANY_NAME)},
        {QStringLiteral("FileDescription"), QStringLiteral(KORVO_FILE_DESCRIPTION)},
        {QStringLiteral("FileVersion"), QStringLiteral(KORVO_FILE_VERSION_TEXT)},
        {QStringLiteral("InternalName"), QStringLiteral(KORVO_INTERNAL_NAME)},
        {QStringLiteral("LegalCopyright"), QStringLiteral(KORVO_LEGAL_COPYRIGHT)},
        {QStringLiteral("LegalTrademarks"), QStringLiteral(KORVO_LEGAL_TRADEMARKS)},
        {QStringLiteral("OriginalFilename"), QStringLiteral(KORVO_ORIGINAL_FILENAME)},
        {QStringLiteral("ProductName"), QStringLiteral(KORVO_PRODUCT_NAME)},
        {QStringLiteral("ProductVersion"), QStringLiteral(KORVO_PRODUCT_VERSION_TEXT)},
    };
    return info;
}
