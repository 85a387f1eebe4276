// SPDX-License-Identifier: MIT
#include "platform/forms/three_d_panel.h"

#include <QPalette>

namespace forms {

// Sets a label up as a raised face and keeps its caption and colours in the label's own text and
// palette, where the getters read them back.
ThreeDPanel::ThreeDPanel(QWidget *parent) : QLabel(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(2);
  setAlignment(Qt::AlignCenter);
  setWordWrap(true);
  // Without this the label would not paint its Window colour, the back colour that SetColours
  // sets.
  setAutoFillBackground(true);
  setMargin(4);
}

void ThreeDPanel::SetCaption(const QString &caption) {
  setText(caption);
  setAccessibleName(caption);
}

void ThreeDPanel::SetColours(const QColor &foreColour, const QColor &backColour) {
  QPalette colours = palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    colours.setColor(group, QPalette::WindowText, foreColour);
    colours.setColor(group, QPalette::Window, backColour);
    // The bevel shades scale the face's brightness: a face of value 100 gets 150 for Light and 50
    // for Dark.
    colours.setColor(group, QPalette::Light, backColour.lighter(150));
    colours.setColor(group, QPalette::Midlight, backColour.lighter(125));
    colours.setColor(group, QPalette::Mid, backColour.darker(150));
    colours.setColor(group, QPalette::Dark, backColour.darker(200));
    colours.setColor(group, QPalette::Shadow, Qt::black);
  }
  setPalette(colours);
}

QColor ThreeDPanel::ForeColour() const {
  return palette().color(QPalette::WindowText);
}

QColor ThreeDPanel::BackColour() const {
  return palette().color(QPalette::Window);
}

} // namespace forms
