/*
 * Compares a live window with the .ui file it was designed in. ReadUiForm walks the XML and
 * flattens the nested widgets into one list, parents before children, with the form at index 0.
 * ExpectWindowIsForm checks the window against that first entry, then finds a child by object name
 * for each remaining one. The readers share one QXmlStreamReader, so each must consume its element
 * to the end or its caller loses its place.
 */
#include "qtcommon/testing/ui_form.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMainWindow>
#include <QVariant>
#include <QWidget>
#include <QXmlStreamReader>

namespace rp::testing {
namespace {

// Also reads a <size>, which has only width and height; x and y then stay 0.
QRect ReadRect(QXmlStreamReader& xml) {
  QRect r;
  while (xml.readNextStartElement()) {
    const int v = xml.readElementText().toInt();
    // After readElementText the reader stands on the end tag, so name() is still this element's.
    if (xml.name() == u"x")
      r.moveLeft(v);
    else if (xml.name() == u"y")
      r.moveTop(v);
    else if (xml.name() == u"width")
      r.setWidth(v);
    else if (xml.name() == u"height")
      r.setHeight(v);
  }
  return r;
}

// Reads one <property>; the widget it belongs to is `control`.
void ReadProperty(QXmlStreamReader& xml, UiControl& control, bool form) {
  // Taken before reading on, since the attributes belong to the current start tag.
  const QString name = xml.attributes().value(QLatin1String("name")).toString();
  while (xml.readNextStartElement()) {
    if (name == u"geometry" && xml.name() == u"rect") {
      control.geometry = ReadRect(xml);
    } else if (name == u"minimumSize" && xml.name() == u"size") {
      const QRect size = ReadRect(xml);
      // Only the extent matters; the rectangle is just a carrier for it.
      control.minimum_size = size.size();
    } else if (xml.name() == u"string" && (form ? name == u"windowTitle" : name == u"text" || name == u"title")) {
      control.text = xml.readElementText();
    } else {
      // Skips the whole value, nested tags included, so that the loop ends at this property's own
      // end tag.
      xml.skipCurrentElement();
    }
  }
}

// Appends the widget, then recurses into its children, which gives the file's order.
void ReadWidget(QXmlStreamReader& xml, std::vector<UiControl>& out) {
  // An index and not a reference: the recursive call grows the vector and may move its elements.
  const size_t index = out.size();
  out.push_back({xml.attributes().value(QLatin1String("class")).toString(),
                 xml.attributes().value(QLatin1String("name")).toString(),
                 {},
                 {},
                 {}});
  while (xml.readNextStartElement()) {
    if (xml.name() == u"property") {
      // Index 0 is the form, whose caption is windowTitle instead of text or title.
      ReadProperty(xml, out[index], index == 0);
    } else if (xml.name() == u"widget") {
      ReadWidget(xml, out);
    } else {
      xml.skipCurrentElement();
    }
  }
}

std::string Text(const QRect& r) {
  return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

}  // namespace

std::vector<UiControl> ReadUiForm(const QString& path) {
  std::vector<UiControl> out;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "cannot read " << path.toStdString();
    return out;
  }
  QXmlStreamReader xml(&file);
  if (xml.readNextStartElement() && xml.name() == u"ui") {
    while (xml.readNextStartElement()) {
      if (xml.name() == u"widget") {
        ReadWidget(xml, out);
      } else {
        xml.skipCurrentElement();
      }
    }
  }
  // An unclosed tag or other malformed XML fails the test here, though the controls read so far
  // are still returned.
  EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
  return out;
}

// A missing form or central widget ends the check with 0; other mismatches are recorded and the
// check goes on.
int ExpectWindowIsForm(const QWidget& window, const QString& ui_path, const QStringList& filled_at_start) {
  const std::vector<UiControl> controls = ReadUiForm(ui_path);
  if (controls.empty()) {
    ADD_FAILURE() << ui_path.toStdString() << " holds no form";
    return 0;
  }
  const UiControl& form = controls.front();
  EXPECT_EQ(window.objectName().toStdString(), form.name.toStdString());
  if (const auto* main = qobject_cast<const QMainWindow*>(&window)) {
    // The client area is the central widget, below the menu bar.
    const UiControl& central = controls.size() > 1 ? controls[1] : form;
    if (!main->centralWidget()) {
      ADD_FAILURE() << "no central widget";
      return 0;
    }
    EXPECT_EQ(main->centralWidget()->objectName().toStdString(), central.name.toStdString());
    EXPECT_EQ(main->centralWidget()->size(), central.minimum_size) << "client area";
    EXPECT_EQ(main->centralWidget()->y(), main->menuWidget() ? main->menuWidget()->height() : 0);
  } else {
    EXPECT_EQ(Text(window.rect()), Text(QRect(QPoint(), form.geometry.size()))) << "client area";
  }
  // Equal minimum and maximum sizes are how Qt expresses a window that can't be resized.
  EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "fixed size";
  if (form.text && !filled_at_start.contains(form.name)) {
    EXPECT_EQ(window.windowTitle().toStdString(), form.text->toStdString());
  }
  int checked = 0;
  // Starts at 1, as the form was checked above.
  for (size_t i = 1; i < controls.size(); ++i) {
    const UiControl& c = controls[i];
    const auto* w = window.findChild<const QWidget*>(c.name);
    if (!w) {
      ADD_FAILURE() << c.name.toStdString() << " missing";
      continue;
    }
    // inherits accepts subclasses, so a window may use its own class derived from the one the form
    // names.
    EXPECT_TRUE(w->inherits(c.class_name.toUtf8().constData()))
        << c.name.toStdString() << " is a " << w->metaObject()->className() << ", not " << c.class_name.toStdString();
    // A main window places its central widget and menu bar itself.
    if (c.geometry.isValid()) {
      EXPECT_EQ(Text(w->geometry()), Text(c.geometry)) << c.name.toStdString();
    }
    if (!filled_at_start.contains(c.name)) {
      // Widgets without a text property, such as a QGroupBox, carry their caption in title.
      const QVariant caption = w->property("text").isValid() ? w->property("text") : w->property("title");
      // A control without a caption in the form must have an empty one in the window.
      EXPECT_EQ(caption.toString().toStdString(), c.text.value_or(QString()).toStdString()) << c.name.toStdString();
    }
    // A missing control has skipped this, so the count covers only those found.
    ++checked;
  }
  return checked;
}

}  // namespace rp::testing
