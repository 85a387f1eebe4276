// SPDX-License-Identifier: MIT
// Both main windows on a desktop: their captions and texts readable on a dark
// palette as on a light one (keeping the windows' own colours where those are
// readable), and how screen readers see them: as frames, each value labelled
// by its caption, the status bar's caption panel by its caption.
#include "platform/automation/class_server.h"
#include "platform/automation/name_claim.h"
#include "platform/forms/appearance.h"
#include "platform/forms/readable_colour.h"
#include "platform/forms/status_bar.h"
#include "reader/callback_link.h"
#include "reader/frm_memory_mapped_file.h"
#include "reader/self_registration.h"
#include "reader/start_reader.h"
#include "tests/support/bus_probes.h"
#include "tests/support/started_writer.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

QPalette DarkPalette() {
  QPalette dark;
  const QColor window(45, 45, 48), text(230, 230, 230), base(30, 30, 30);
  dark.setColor(QPalette::Window, window);
  dark.setColor(QPalette::WindowText, text);
  dark.setColor(QPalette::Base, base);
  dark.setColor(QPalette::AlternateBase, window);
  dark.setColor(QPalette::Text, text);
  dark.setColor(QPalette::Button, window.lighter(120));
  dark.setColor(QPalette::ButtonText, text);
  // Has to follow the calls above: setColor without a group sets the role for all groups, so an
  // earlier grey for disabled text would be overwritten with the ordinary text colour.
  dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));
  return dark;
}

// Sets the application's palette for the life of the object.
class ApplicationPalette {
public:
  // The earlier palette is saved in the initialiser, before the body replaces it. Objects that
  // overlap must end in reverse order of creation, or the wrong palette is put back.
  explicit ApplicationPalette(const QPalette &palette) : earlier_(QApplication::palette()) {
    QApplication::setPalette(palette);
  }
  ~ApplicationPalette() { QApplication::setPalette(earlier_); }

private:
  QPalette earlier_;
};

// Both windows, the writer as start-up leaves it and the reader before its load.
struct Windows {
  // Member order matters: the reader is built on link, so link is declared before it and destroyed
  // after it.
  writer_test::StartedWriter writer;
  reader::CallbackLink link;
  std::unique_ptr<reader::frmMemoryMappedFile> reader =
      std::make_unique<reader::frmMemoryMappedFile>(link);
  // The pointers are borrowed, and valid only while this struct lives.
  std::vector<QWidget *> All() const { return {writer.Window(), reader.get()}; }
};

// Reads the Active group explicitly, so the result does not depend on whether the window has the
// focus during the test. The background is the label's own Window colour, as its palette resolves
// it.
double LabelContrast(const QLabel *label) {
  const QPalette &colours = label->palette();
  return forms::ContrastRatio(colours.color(QPalette::Active, QPalette::WindowText),
                              colours.color(QPalette::Active, QPalette::Window));
}

// Whether every enabled label of the window that shows a text, by name, is
// readable; the failure lists each one that is not, with its contrast.
testing::AssertionResult EveryLabelReadable(QWidget *window) {
  std::string unreadable;
  for (QLabel *label : window->findChildren<QLabel *>()) {
    // Disabled labels are meant to look faint, and names starting with "qt_" belong to labels that
    // Qt creates inside its own widgets.
    if (!label->isEnabled() || label->objectName().startsWith("qt_")) {
      continue;
    }
    const double contrast = LabelContrast(label);
    // Written as a negated >= so that a contrast that is not a number counts as unreadable too; a
    // plain < would let it pass.
    if (!(contrast >= forms::kReadableContrast)) {
      unreadable += " " + window->objectName().toStdString() + " " +
                    label->objectName().toStdString() + " " + std::to_string(contrast) + ";";
    }
  }
  if (unreadable.empty()) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "below " << forms::kReadableContrast << ":" << unreadable;
}

// Lets the windows take a palette that changed while they were open.
void SettlePalette() {
  // Delivers what is already posted first, then lets the event loop handle what that gave rise to,
  // so that colours are read only after the windows have reacted.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

TEST(WindowColours, OnTheLightPaletteCaptionsAreDarkBlueAndValuesBlack) {
  // Declared before the windows, so that they are destroyed before the earlier palette returns. Qt
  // derives the other roles from this one light grey.
  ApplicationPalette light(QPalette(QColor(240, 240, 240)));
  Windows windows;
  SettlePalette();
  const QColor navy(0, 0, 128);
  EXPECT_EQ(windows.writer.Label("Label1(2)")->palette().color(QPalette::WindowText), navy);
  EXPECT_EQ(windows.writer.Label("Label2")->palette().color(QPalette::WindowText), navy);
  EXPECT_EQ(windows.writer.Label("lblInfo")->palette().color(QPalette::WindowText),
            QColor(Qt::black));
  EXPECT_EQ(windows.reader->lblForm(0)->palette().color(QPalette::WindowText), navy);
  EXPECT_EQ(windows.reader->lblNameMMFile()->palette().color(QPalette::WindowText),
            QColor(Qt::black));
  for (QWidget *window : windows.All()) {
    EXPECT_TRUE(EveryLabelReadable(window));
  }
}

TEST(WindowColours, OnADarkPaletteEveryCaptionAndTextIsReadable) {
  struct Case {
    const char *when;
    bool paletteFirst;
  };
  for (const Case &when :
       {Case{"set before the windows open", true}, Case{"set while they are open", false}}) {
    SCOPED_TRACE(when.when);
    // Declared outside the windows even though one case fills it after they open: destruction then
    // still takes the windows first and restores the palette last.
    std::unique_ptr<ApplicationPalette> dark;
    if (when.paletteFirst) {
      dark = std::make_unique<ApplicationPalette>(DarkPalette());
    }
    Windows windows;
    windows.writer.Label("lblInfo")->setText("Successfully opened memory-mapped file.");
    if (!when.paletteFirst) {
      dark = std::make_unique<ApplicationPalette>(DarkPalette());
    }
    SettlePalette();
    for (QWidget *window : windows.All()) {
      EXPECT_TRUE(EveryLabelReadable(window));
    }
    // Still a blue of the captions' role, not the palette's plain text colour.
    const QColor caption = windows.reader->lblForm(0)->palette().color(QPalette::WindowText);
    // Navy (0, 0, 128) has the HSL hue 240, and changing only its lightness keeps that hue. The
    // palette's text colour (230, 230, 230) is a grey, for which Qt reports the hue -1, so falling
    // back to it would fail here.
    EXPECT_EQ(caption.toHsl().hslHue(), 240);
    EXPECT_GT(caption.blue(), caption.red());
  }
}

TEST(WindowColours, ReadableOnKeepsAReadableColourAndLightensOrDarkensTheRest) {
  EXPECT_EQ(forms::ReadableOn(QColor(0, 0, 128), Qt::white), QColor(0, 0, 128));
  // The two ends of the WCAG scale: (1 + 0.05) / (0 + 0.05) = 21 for black and white, and 1 for
  // equal colours.
  EXPECT_NEAR(forms::ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
  EXPECT_NEAR(forms::ContrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
  // Covers both directions and the middle: black on black must be lightened, white on white
  // darkened, and the medium blue (90, 90, 200) leaves less room either way.
  for (const QColor background : {QColor(0, 0, 0), QColor(45, 45, 48), QColor(0, 0, 100),
                                  QColor(255, 255, 255), QColor(90, 90, 200)}) {
    for (const QColor colour : {QColor(0, 0, 128), QColor(Qt::black), QColor(Qt::white)}) {
      const QColor shown = forms::ReadableOn(colour, background);
      EXPECT_GE(forms::ContrastRatio(shown, background), forms::kReadableContrast)
          << colour.name().toStdString() << " on " << background.name().toStdString();
    }
  }
}

TEST(ReaderPlace, EachReaderCountsTheReadersOnScreenAndOpensCascadedPastThem) {
  // Starts as true so that the first call has to write false for the check to pass; the later call
  // then has to turn it back to true.
  bool servedElsewhere = true;
  {
    // Lives only in this block, so the service is given up before the reader programs start and
    // one of them can take it.
    const auto alone = reader::ServeTesselClient(&servedElsewhere);
    ASSERT_NE(alone, nullptr);
    EXPECT_FALSE(servedElsewhere);
  }
  // Two readers, as programs of their own, one after the other.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Lets the child programs run without a display.
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  std::array<QProcess, 2> readers;
  for (std::size_t i = 0; i < readers.size(); ++i) {
    readers[i].setProcessEnvironment(environment);
    readers[i].start(qEnvironmentVariable("TESSEL_BUILD_DIR") + "/tessel_reader", {});
    ASSERT_TRUE(readers[i].waitForStarted());
    const QString place = reader::ReaderWindowNames() + QString::number(i + 1);
    // Waiting for each place before starting the next reader fixes the order: the first holds
    // place 1, the second place 2. Started together, they could take the places in either order.
    ASSERT_TRUE(QTest::qWaitFor([&] { return test_support::NameHasOwner(place); }, 20000))
        << place.toStdString();
  }
  const auto second = reader::ServeTesselClient(&servedElsewhere);
  EXPECT_EQ(second, nullptr);
  EXPECT_TRUE(servedElsewhere) << "a later reader must know that another one runs";
  {
    // Claims a place from within this process, as a further reader would. With 1 and 2 taken, the
    // claim gets 3, and gives it up at the end of the block.
    const automation::NameClaim third(reader::ReaderWindowNames(), reader::kReaderWindowPlaces);
    EXPECT_EQ(third.Index(), 3) << "a third reader stands past the two on screen";
  }
  // A place is free again the moment its reader ends, however it ended.
  readers[1].kill();
  readers[1].waitForFinished();
  // The end of the process is not enough: the bus notices the closed connection in its own time,
  // so the claim below waits until the name has no owner.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !test_support::NameHasOwner(reader::ReaderWindowNames() + "2"); }, 20000));
  {
    const automation::NameClaim next(reader::ReaderWindowNames(), reader::kReaderWindowPlaces);
    // The first reader still holds place 1, so the gap at 2 is filled.
    EXPECT_EQ(next.Index(), 2);
  }
  readers[0].kill();
  readers[0].waitForFinished();

  // One link for each window, declared before the windows that use them. None of the windows is
  // loaded; only their size and position matter here.
  reader::CallbackLink firstLink, secondLink, thirdLink;
  reader::frmMemoryMappedFile designed(firstLink);
  reader::frmMemoryMappedFile cascaded(secondLink);
  reader::frmMemoryMappedFile twice(thirdLink);
  cascaded.Cascade(1);
  twice.Cascade(2);
  EXPECT_EQ(cascaded.size(), designed.size());
  const QPoint step = cascaded.pos() - designed.pos();
  EXPECT_GT(step.x(), 0);
  EXPECT_GT(step.y(), 0);
  // Offsets grow in proportion to the place: if Cascade(1) moves a window by some step, Cascade(2)
  // must move it by exactly twice that from the designed position.
  EXPECT_EQ(twice.pos() - designed.pos(), 2 * step) << "no two readers on the same spot";
  // Far enough that the caption beneath shows, near enough to read as a cascade.
  EXPECT_LT(step.x(), designed.width() / 4);
}

TEST(WindowAccessibility, BothWindowsAreFramesNamedByTheirCaptions) {
  Windows windows;
  for (QWidget *window : windows.All()) {
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(window);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Window) << window->windowTitle().toStdString();
    // A screen reader announces this name, so it must be the same text as the title bar shows.
    EXPECT_EQ(accessible->text(QAccessible::Name), window->windowTitle());
  }
}

TEST(WindowAccessibility, TheReadersValuesAreLabelledByTheirCaptions) {
  Windows windows;
  reader::frmMemoryMappedFile &reader = *windows.reader;
  // Pairs the index of a caption in lblForm with the control it describes. The indexes do not
  // follow the order of the controls, so a new field needs its own caption's index looked up.
  const std::pair<int, QWidget *> expected[] = {{7, reader.txtMMFile()},
                                                {0, reader.lblNameMMFile()},
                                                {6, reader.lblFileSize()},
                                                {1, reader.lblStartRegion()},
                                                {2, reader.lblBytesToMap()},
                                                {4, reader.lblBytesToRead()},
                                                {3, reader.lblOffsetMappedBytes()},
                                                {5, reader.lblInfo()}};
  for (const auto &[caption, value] : expected) {
    SCOPED_TRACE(value->objectName().toStdString());
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(value);
    ASSERT_NE(accessible, nullptr);
    const auto labels = accessible->relations(QAccessible::Label);
    // Exactly one label: a second would make a screen reader announce two captions. As an ASSERT
    // it also keeps front() from being called on an empty list.
    ASSERT_EQ(labels.size(), 1);
    // Compares the widget itself, not its text, so a different label with the same wording would
    // not pass.
    EXPECT_EQ(labels.front().first->object(), reader.lblForm(caption));
  }
  QAccessibleInterface *info =
      QAccessible::queryAccessibleInterface(windows.writer.Label("lblInfo"));
  ASSERT_EQ(info->relations(QAccessible::Label).size(), 1);
  EXPECT_EQ(info->relations(QAccessible::Label).front().first->object(),
            windows.writer.Label("Label2"));
}

TEST(WindowAccessibility, TheStatusBarsCaptionPanelIsKnownByItsCaption) {
  Windows windows;
  QLabel *caption = windows.reader->stsbarReadTessel()->Panel(1);
  QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(caption);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->text(QAccessible::Name), "Server Info:");
}

} // namespace
