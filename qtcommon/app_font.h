// The Japanese face the windows are drawn in.
#pragma once

#include <QFont>

namespace rp {

// The face the programs were designed with, then its IPA counterpart, then any CJK face.
QFont MinchoFont(int point_size = 9);
QFont GothicFont(int point_size = 9);

}  // namespace rp
