// SPDX-License-Identifier: GPL-3.0-or-later
// A rotary knob: a caption, a round dial with a pointer, a value bubble shown while the value
// moves, an optional modulation caption over a dimmed dial, and an entry bubble for typing.
#pragma once

#include "tollwick/knob/geometry.h"
#include "tollwick/knob/motion.h"
#include "tollwick/knob/timing.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

namespace tollwick::knob {

class KnobDial;
class KnobParts;

// Drag the dial up or down (200 units sweep the range), turn the wheel (a twentieth of the range
// a notch), both five times finer with Shift held; double-click to reset to DefaultValue (once
// the tap interval has passed with no third tap), triple-click to type a value. Takes no
// keyboard focus. All members are for the event thread only.
class Knob : public QWidget {
public:
    // An empty knob over 0..1; NewKnob fills it. Event thread.
    explicit Knob(QWidget* parent = nullptr);
    ~Knob() override;

    // Lower end of the range.
    double min = 0;
    // Upper end of the range.
    double max = 1;
    // Quantum of drags; 0 or less: drags not quantised.
    double step = 0;
    // The current value.
    double value = 0;
    // What a double-click restores.
    double defaultValue = 0;
    // printf-style format with one fixed-point conversion, e.g. "%.2f".
    std::string format = "%.2f";
    // Called with Value after each user change, even when it did not move; may be empty.
    std::function<void(double)> onChanged;
    // When set before the knob is first shown, the caption is tappable and calls it.
    std::function<void()> onLabelTapped;
    // The caption.
    QString label;
    // The dial's diameter in units; set before the knob is first shown. A small knob's height
    // is its caption's and this.
    double dialSize = DialSize;

    // Sets Value to x limited to Min..Max and repaints; no callback, no quantising, no bubble.
    // Not-a-number is ignored. Event thread.
    void SetValue(double x);
    // Writes text over the dial and dims the dial. Event thread.
    void SetLFO(const QString& text);
    // Removes the modulation caption and restores the dial's colours. Event thread.
    void ClearLFO();
    // Whether the dial is drawn dim. Event thread.
    bool IsDimmed() const { return dimmed; }

    // Replaces the monotonic clock that times taps. Event thread.
    void SetClock(Clock clock) { tapClock = std::move(clock); }
    // Replaces the timer that hides the value bubble. Event thread.
    void SetBubbleTimer(std::unique_ptr<OneShotTimer> timer);
    // Replaces the timer that holds a double-click's reset until no third tap can come.
    // Event thread.
    void SetResetTimer(std::unique_ptr<OneShotTimer> timer);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override { return minimumSizeHint(); }

protected:
    // Builds the knob's parts (caption, dial, bubbles, modulation caption) when Qt polishes it,
    // before it is first shown: by then OnLabelTapped says whether the caption is tappable.
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class KnobDial;
    friend class KnobParts;

    void requestUpdate();
    void reset();
    void showValueBubble();
    void showEntryBubble();
    void submitEntry(double typed);

    QString lfoLabel;
    bool dimmed = false;
    TapCounter taps;
    std::unique_ptr<OneShotTimer> bubbleTimer;
    std::unique_ptr<OneShotTimer> resetTimer;
    bool showBubble = false;
    QString bubbleText;

    Clock tapClock = SteadyClock();
    std::unique_ptr<KnobParts> parts;
};

// A knob with caption label, range min..max, start value (also the default), step, format and
// change callback (may be empty), a child of parent when given. Event thread.
Knob* NewKnob(const QString& label, double min, double max, double start, double step,
              std::string format, std::function<void(double)> onChanged, QWidget* parent = nullptr);

} // namespace tollwick::knob
