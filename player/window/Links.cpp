/*
 * Opens an address through a replaceable opener kept in a function-local static; with no opener
 * set, the desktop's URL handler opens it.
 */
#include "player/window/Links.hpp"

#include <QDesktopServices>
#include <QUrl>

namespace lyrabox {

namespace {
AddressOpener& Opener() {
    static AddressOpener opener;
    return opener;
}
}  // namespace

void SetAddressOpener(AddressOpener opener) { Opener() = std::move(opener); }

bool OpenAddress(const QString& url) {
    if (Opener()) return Opener()(url);
    return QDesktopServices::openUrl(QUrl(url));
}

}  // namespace lyrabox
