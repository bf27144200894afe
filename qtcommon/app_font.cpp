/*
 * Builds the windows' fonts from ordered lists of family names: where one family is not installed,
 * the next is tried. Both faces go through Make().
 */
#include "qtcommon/app_font.h"

#include <QStringList>

namespace rp {
namespace {

QFont Make(const QStringList& families, int point_size) {
  QFont font;
  font.setFamilies(families);
  font.setPointSize(point_size);
  // AnyStyle asks for no particular kind of substitute should none of the families be installed.
  font.setStyleHint(QFont::AnyStyle, QFont::PreferMatch);
  return font;
}

}  // namespace

QFont MinchoFont(int point_size) {
  return Make({QStringLiteral("ＭＳ Ｐ明朝"), QStringLiteral("IPAPMincho"), QStringLiteral("Noto Serif CJK JP"),
               QStringLiteral("IPAMincho")},
              point_size);
}

QFont GothicFont(int point_size) {
  return Make({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP"),
               QStringLiteral("IPAGothic")},
              point_size);
}

}  // namespace rp
