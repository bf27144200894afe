// The small mark a caption-less button shows, so that users see what it opens.
#pragma once

class QAbstractButton;
class QString;

namespace rp {

enum class Mark { Folder, File };

// The icon theme's folder or file icon (the style's own where the theme has
// none), and the accessible name that a screen reader says instead.
void MarkButton(QAbstractButton* button, Mark mark, const QString& accessible_name);

}  // namespace rp
