// SPDX-License-Identifier: MIT
#include "platform/forms/readable_colour.h"

#include <QEvent>
#include <QMetaObject>
#include <QPalette>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace forms {
namespace {

// Picks a text colour with enough contrast for a widget's window background and keeps it so as
// palettes change. KeepTextColour stores the wanted colour in a dynamic property of the widget and
// puts one shared event filter on it. The filter answers palette and parent changes with a queued
// Apply, which reads the property again, so the wanted colour lives on the widget alone.
constexpr char kColourProperty[] = "tesselTextColour";

double Linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor &colour) {
  const QColor rgb = colour.toRgb();
  return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) + 0.0722 * Linear(rgb.blueF());
}

void Apply(QWidget *widget) {
  const QColor wanted = widget->property(kColourProperty).value<QColor>();
  // Starts from the stored colour, not the one now shown, so the exact colour returns once the
  // background allows it.
  const QColor shown = ReadableOn(wanted, widget->palette().color(QPalette::Window));
  QPalette colours = widget->palette();
  // setPalette below can raise PaletteChange, which queues Apply again; this return ends that
  // round.
  if (colours.color(QPalette::Active, QPalette::WindowText) == shown &&
      colours.color(QPalette::Inactive, QPalette::WindowText) == shown) {
    return;
  }
  colours.setColor(QPalette::Active, QPalette::WindowText, shown);
  colours.setColor(QPalette::Inactive, QPalette::WindowText, shown);
  widget->setPalette(colours);
}

// Reapplies the colour once the widget has taken its new palette: the change
// events reach the filter before the widget resolves what it inherits.
class PaletteFollower : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::PaletteChange || type == QEvent::ApplicationPaletteChange ||
        type == QEvent::ParentChange) {
      // The widget may be gone by the time the queued call runs.
      QPointer<QWidget> widget = static_cast<QWidget *>(watched);
      QMetaObject::invokeMethod(
          this,
          [widget] {
            if (widget) {
              Apply(widget);
            }
          },
          Qt::QueuedConnection);
    }
    return false;
  }
};

PaletteFollower &Follower() {
  static PaletteFollower *const kFollower = new PaletteFollower;
  return *kFollower;
}

} // namespace

double ContrastRatio(const QColor &first, const QColor &second) {
  const double a = Luminance(first);
  const double b = Luminance(second);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor ReadableOn(const QColor &colour, const QColor &background) {
  if (ContrastRatio(colour, background) >= kReadableContrast) {
    return colour;
  }
  // Near 0.18 black and white contrast about equally: 1.05 / 0.23 is 4.57 and 0.23 / 0.05 is 4.6.
  // So the black or white returned at the end reaches 4.5 on either side.
  const bool darkBackground = Luminance(background) < 0.18;
  const QColor hsl = colour.toHsl();
  const int step = darkBackground ? 1 : -1;
  // Black on black climbs to lightness 117, the first grey to pass, at about 4.56.
  for (int lightness = hsl.lightness(); lightness >= 0 && lightness <= 255; lightness += step) {
    const QColor candidate =
        QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), lightness, hsl.alpha()).toRgb();
    if (ContrastRatio(candidate, background) >= kReadableContrast) {
      return candidate;
    }
  }
  return darkBackground ? QColor(Qt::white) : QColor(Qt::black);
}

void KeepTextColour(QWidget *widget, const QColor &colour) {
  widget->setProperty(kColourProperty, QVariant::fromValue(colour));
  widget->removeEventFilter(&Follower());
  widget->installEventFilter(&Follower());
  Apply(widget);
}

} // namespace forms
