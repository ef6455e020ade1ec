// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/switch.h"

#include "tollwick/raster/raster.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

namespace ui {

namespace {

// The pixel-exact widgets draw with the raster kit throughout.
using namespace tollwick::raster;

// Draws a slide switch into an image, turns a left press and release inside it into a tap, and
// groups switches so that taps keep the group's rule. A switch does not flip itself: the tap
// callback from addSwitch() runs the group's toggle(), which sets states, refreshes tooltips and
// then reports the identifiers that are on. Ownership moves along the way: the group deletes
// switches that have no parent, while a row made by NewRow() becomes the parent of those it shows.
// Both group factories report the starting selection before they return.
constexpr Rgba Slot{50, 50, 50, 255};
constexpr Rgba Outline{30, 30, 30, 255};
constexpr Rgba KnobOn{100, 220, 100, 255};
constexpr Rgba KnobOff{80, 80, 80, 255};

} // namespace

AnalogSwitch::AnalogSwitch(std::string name, bool on, std::function<void()> onTapped,
                           QWidget* parent)
    : QWidget(parent), name(std::move(name)), id(name), on(on), onTapped(std::move(onTapped)) {
    // Clicking the switch leaves keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

void AnalogSwitch::SetOn(bool value) {
    // The state is stored in either case; only the repaint depends on an application object.
    on = value;
    if (QCoreApplication::instance() != nullptr) {
        update();
    }
}

QImage AnalogSwitch::Draw(int requestedW, int requestedH) const {
    QImage image = NewRaster(requestedW, requestedH, Slot);
    // The geometry follows the image actually made, not the size asked for.
    const int w = image.width();
    const int h = image.height();
    FillRect(image, 0, 0, w, 1, Outline);
    FillRect(image, 0, h - 1, w, 1, Outline);
    FillRect(image, 0, 0, 1, h, Outline);
    FillRect(image, w - 1, 0, 1, h, Outline);

    // The knob keeps three pixels from the top. At 40 × 24, r is 12 and radius 9, with the centre
    // at column 13 when off and 40 - 12 - 1 = 27 when on. At height 5 the radius is -1, so the
    // ranges below are empty and no knob appears; at height 6 it is 0, a single pixel.
    const int r = h / 2;
    const int radius = r - 3;
    const int cx = on ? w - r - 1 : r + 1;
    const Rgba knob = on ? KnobOn : KnobOff;
    // Only the part of the knob inside the image is visited, so a huge size costs no more
    // than the pixels it has.
    const int y0 = std::max(r - radius, 0);
    const int y1 = std::min(r + radius, image.height() - 1);
    const int x0 = std::max(cx - radius, 0);
    const int x1 = std::min(cx + radius, image.width() - 1);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const double dx = x - cx;
            const double dy = y - r;
            if (std::sqrt(dx * dx + dy * dy) <= radius) {
                PutPixel(image, x, y, knob);
            }
        }
    }
    return image;
}

void AnalogSwitch::Tapped() {
    if (onTapped) {
        onTapped();
    }
}

void AnalogSwitch::paintEvent(QPaintEvent*) {
    const QSize size = RasterSize(*this);
    PaintRaster(*this, Draw(size.width(), size.height()));
}

void AnalogSwitch::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed = true;
    }
}

// A left release clears the press wherever it lands, so a press dragged off the switch cannot
// count towards a later release.
void AnalogSwitch::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // A press that leaves the switch before the release is a change of mind, not a tap.
    if (std::exchange(pressed, false) && rect().contains(event->position().toPoint())) {
        Tapped();
    }
}

AnalogSwitch* NewAnalogSwitch(std::string name, bool on, std::function<void()> onTapped,
                              QWidget* parent) {
    return new AnalogSwitch(std::move(name), on, std::move(onTapped), parent);
}

AnalogSwitchGroup::AnalogSwitchGroup(bool exclusive, ChangedFn onChanged, QObject* parent)
    : QObject(parent), exclusive(exclusive), onChanged(std::move(onChanged)) {}

// The tap callbacks capture this group, so they are cleared before it goes. A switch with a parent
// is left for that parent to delete; entries already deleted along with their row read as null and
// are skipped.
AnalogSwitchGroup::~AnalogSwitchGroup() {
    for (const QPointer<AnalogSwitch>& sw : switches) {
        if (sw.isNull()) {
            continue;
        }
        sw->onTapped = nullptr;
        if (sw->parent() == nullptr) {
            delete sw.data();
        }
    }
}

void AnalogSwitchGroup::addSwitch(const std::string& id, const std::string& name, bool on) {
    // The switch starts without a parent and belongs to the group until a row takes it. The lambda
    // keeps its own copy of the identifier.
    AnalogSwitch* sw = NewAnalogSwitch(name, on, [this, id] { toggle(id); });
    // toggle(), Active() and SetActive() match on the identifier; the name only supplies the
    // label.
    sw->id = id;
    switches.emplace_back(sw);
}

std::vector<std::string> AnalogSwitchGroup::Active() const {
    std::vector<std::string> names;
    for (const QPointer<AnalogSwitch>& sw : switches) {
        if (!sw.isNull() && sw->IsOn()) {
            names.push_back(sw->id);
        }
    }
    return names;
}

QWidget* AnalogSwitchGroup::NewRow() {
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    for (const QPointer<AnalogSwitch>& sw : switches) {
        if (sw.isNull()) {
            continue;
        }
        auto* column = new QVBoxLayout;
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(sw.data(), 0, Qt::AlignCenter);
        column->addWidget(new QLabel(QString::fromStdString(sw->name)), 0, Qt::AlignHCenter);
        // Adding the column to the row's layout makes the row the parent of the switch and its
        // label, taking the switch away from an earlier row.
        rowLayout->addLayout(column);
    }
    return row;
}

void AnalogSwitchGroup::SetActive(const std::vector<std::string>& ids) {
    auto named = [&](const QPointer<AnalogSwitch>& sw) {
        return !sw.isNull() && std::find(ids.begin(), ids.end(), sw->id) != ids.end();
    };
    // None on is no state the group can be in; an exclusive group takes the first named.
    const auto first = std::find_if(switches.begin(), switches.end(), named);
    if (first == switches.end())
        return;
    for (const QPointer<AnalogSwitch>& sw : switches)
        if (!sw.isNull())
            sw->SetOn(exclusive ? sw == *first : named(sw));
    showTips();
}

void AnalogSwitchGroup::toggle(const std::string& id) {
    if (exclusive) {
        for (const QPointer<AnalogSwitch>& sw : switches) {
            if (!sw.isNull()) {
                // Tapping the switch that is already on changes nothing here, yet it is still
                // reported below. Switches sharing an identifier would go on together.
                sw->SetOn(sw->id == id);
            }
        }
    } else {
        const auto it = std::find_if(switches.begin(), switches.end(),
                                     [&](const auto& sw) { return !sw.isNull() && sw->id == id; });
        if (it == switches.end()) {
            return;
        }
        AnalogSwitch& sw = **it;
        // The tapped switch counts itself in Active(), so a size of 1 means it is the only one on.
        if (sw.IsOn() && Active().size() <= 1) {
            // The last switch that is on stays on, and nothing is reported; the player is told
            // why rather than left to wonder.
            if (!lastOnTip.isEmpty()) {
                QToolTip::showText(sw.mapToGlobal(sw.rect().center()), lastOnTip, &sw);
            }
            return;
        }
        sw.SetOn(!sw.IsOn());
    }
    // Tooltips and report both read the states, so they come after the change.
    showTips();
    if (onChanged) {
        onChanged(Active());
    }
}

void AnalogSwitchGroup::SetToolTips(std::vector<QString> perSwitch, QString lastOn) {
    // The texts are matched by position, so call this once the switches have been added.
    tips = std::move(perSwitch);
    lastOnTip = std::move(lastOn);
    showTips();
}

void AnalogSwitchGroup::showTips() {
    // Exclusive groups are left out: there a lone switch is the normal state and needs no
    // explanation.
    const bool alone = !exclusive && Active().size() == 1;
    for (std::size_t i = 0; i < switches.size(); ++i) {
        if (switches[i].isNull()) {
            continue;
        }
        // Deleted switches keep their place in the list, so later tips stay aligned. A switch
        // beyond the end of the tips gets an empty one.
        const QString own = i < tips.size() ? tips[i] : QString();
        switches[i]->setToolTip(alone && switches[i]->IsOn() && !lastOnTip.isEmpty() ? lastOnTip
                                                                                     : own);
    }
}

AnalogSwitchGroup* NewAnalogSwitchGroup(const std::vector<std::string>& names,
                                        const std::string& selected,
                                        std::function<void(const std::string&)> onChanged,
                                        QObject* parent) {
    AnalogSwitchGroup::ChangedFn first;
    if (onChanged) {
        // Adapts the list report to a callback that takes one name. The callback is copied, not
        // moved, because the starting report below still needs it.
        first = [fn = onChanged](const std::vector<std::string>& active) {
            if (!active.empty()) {
                fn(active.front());
            }
        };
    }
    // With no callback, `first` stays empty and toggle() skips reporting.
    auto* group = new AnalogSwitchGroup(true, std::move(first), parent);
    for (const std::string& name : names) {
        group->addSwitch(name, name, name == selected);
    }
    if (onChanged) {
        onChanged(selected);
    }
    return group;
}

AnalogSwitchGroup* NewAnalogSwitchGroupMulti(const std::vector<std::string>& ids,
                                             const std::vector<std::string>& startOn,
                                             AnalogSwitchGroup::ChangedFn onChanged,
                                             QObject* parent,
                                             const std::vector<std::string>& labels) {
    auto* group = new AnalogSwitchGroup(false, onChanged, parent);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Labels may be fewer than identifiers: two labels for three switches leave the third
        // showing its identifier.
        group->addSwitch(ids[i], i < labels.size() ? labels[i] : ids[i],
                         std::ranges::find(startOn, ids[i]) != startOn.end());
    }
    // This runs before the caller has the returned pointer, so the callback must not rely on it.
    // Unknown identifiers in `startOn` are passed on too, though no switch is on for them.
    if (onChanged) {
        onChanged(startOn);
    }
    return group;
}

} // namespace ui
