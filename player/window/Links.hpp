// Opens an address with the desktop's URL handler. Tests catch the address.
#pragma once

#include <QString>
#include <functional>

namespace lyrabox {

bool OpenAddress(const QString& url);

using AddressOpener = std::function<bool(const QString& url)>;
void SetAddressOpener(AddressOpener opener);

}  // namespace lyrabox
