// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/knob/knob.h"

#include "tollwick/knob/geometry.h"
#include "tollwick/knob/parts.h"
#include "tollwick/knob/value_text.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QResizeEvent>
#include <cmath>

namespace tollwick::knob {

namespace {
// Holds a knob's state in Knob and mirrors it into child widgets through KnobParts. Changes to the
// state end in requestUpdate, which refreshes the parts once they exist; Qt's Polish event creates
// them, so settings that shape them must be in place by then. A reset or a typed value also
// reports through onChanged, while a plain SetValue stays silent. The value bubble takes the
// caption's place until its timer runs out, and the entry bubble is a separate popup that deletes
// itself on closing.
constexpr std::chrono::milliseconds BubbleDuration{5000};
const QColor BubbleFill(40, 40, 40, 220);
const QColor White(255, 255, 255, 255);
const QColor InvalidEntryFill(255, 205, 205);
} // namespace

// The knob's parts, made once, laid out by the knob's width and refreshed from its state.
class KnobParts {
public:
    explicit KnobParts(Knob* k) : knob(k) {
        // Creation order is painting order, bottom to top.
        bubbleBg = new RoundedRect(BubbleFill, 4, k);
        bubbleBg->setObjectName("bubbleBg");
        bubbleTxt = new TextItem(White, 12, false, k);
        bubbleTxt->setObjectName("bubbleTxt");
        const QColor foreground = k->palette().color(QPalette::WindowText);
        // Decided once: setting onLabelTapped after this has no effect on which caption is made.
        if (k->onLabelTapped) {
            labelWidget = new TappableLabel(k->label, foreground, k->onLabelTapped, k);
        } else {
            plainLabel = new TextItem(foreground, CaptionPixelSize, false, k);
            labelWidget = plainLabel;
        }
        labelWidget->setObjectName("caption");
        dial = new KnobDial(k);
        dial->setObjectName("dial");
        lfoText = new TextItem(White, 14, true, k);
        lfoText->setObjectName("lfoText");
        // Update sets the visibility of the other parts but leaves the dial's alone.
        dial->show();
    }

    // The caption text's width in units.
    int CaptionWidth() const { return labelWidget->minimumSizeHint().width(); }

    void Place(int w) {
        // The knob's height plays no part, so a new width or a new caption text is what calls for
        // another Place.
        const KnobLayout l = ComputeLayout(w, CaptionWidth(), knob->dialSize);
        labelWidget->setGeometry(l.caption.toRect());
        bubbleBg->setGeometry(l.bubble.toRect());
        bubbleTxt->setGeometry(l.bubble.toRect());
        dial->setGeometry(l.dial.toRect());
        lfoText->setGeometry(l.lfoText.toRect());
    }

    void Update() {
        // A plain caption is made without its text, so the first Update fills it in. plainLabel is
        // null for a tappable caption, which is skipped here.
        if (plainLabel != nullptr && plainLabel->Text() != knob->label) {
            plainLabel->SetText(knob->label);
            // The caption's box is as wide as its text, so new text needs a new layout even at the
            // same knob width.
            Place(knob->width());
            knob->updateGeometry(); // a longer caption asks for a wider knob
        }
        if (knob->showBubble) {
            bubbleTxt->SetText(knob->bubbleText);
        }
        // Bubble and caption share the top strip, so one is hidden whenever the other shows.
        bubbleBg->setVisible(knob->showBubble);
        bubbleTxt->setVisible(knob->showBubble);
        labelWidget->setVisible(!knob->showBubble);
        for (QWidget* w :
             {labelWidget, static_cast<QWidget*>(bubbleBg), static_cast<QWidget*>(bubbleTxt)}) {
            w->update();
        }
        lfoText->SetText(knob->lfoLabel);
        lfoText->setVisible(!knob->lfoLabel.isEmpty());
        lfoText->update();
        dial->update();
    }

private:
    // None of the widgets below is deleted by this class; each was handed the knob when it was
    // made.
    Knob* knob;
    QWidget* labelWidget = nullptr;
    TextItem* plainLabel = nullptr; // null when the caption is tappable
    KnobDial* dial = nullptr;
    TextItem* lfoText = nullptr;
    RoundedRect* bubbleBg = nullptr;
    TextItem* bubbleTxt = nullptr;
};

Knob::Knob(QWidget* parent)
    : QWidget(parent), bubbleTimer(NewQtOneShotTimer()), resetTimer(NewQtOneShotTimer()) {
    setFocusPolicy(Qt::NoFocus);
}

// Defined here, where KnobParts is complete: the header only declares it, and unique_ptr needs the
// full type to delete it.
Knob::~Knob() = default;

void Knob::SetValue(double x) {
    if (std::isnan(x)) {
        return;
    }
    // Limited but not rounded to step, so a caller can set values between the steps.
    value = ClampValue(x, min, max);
    requestUpdate();
}

void Knob::SetLFO(const QString& text) {
    lfoLabel = text;
    dimmed = true;
    requestUpdate();
}

void Knob::ClearLFO() {
    lfoLabel.clear();
    dimmed = false;
    requestUpdate();
}

bool Knob::event(QEvent* event) {
    // The check on parts keeps a repeated Polish from building a second set of widgets.
    if (event->type() == QEvent::Polish && !parts) {
        parts = std::make_unique<KnobParts>(this);
        parts->Place(width());
        parts->Update();
    }
    return QWidget::event(event);
}

void Knob::SetBubbleTimer(std::unique_ptr<OneShotTimer> timer) {
    if (bubbleTimer) {
        bubbleTimer->Stop();
    }
    // showValueBubble starts this timer without a null check, so the replacement must not be null.
    bubbleTimer = std::move(timer);
}

void Knob::SetResetTimer(std::unique_ptr<OneShotTimer> timer) {
    if (resetTimer) {
        resetTimer->Stop();
    }
    resetTimer = std::move(timer);
}

QSize Knob::minimumSizeHint() const {
    int caption = 0;
    if (parts) {
        caption = parts->CaptionWidth();
    } else {
        // Measured as the caption will be made: the knob's font at the caption's size.
        QFont f = font();
        f.setPixelSize(CaptionPixelSize);
        caption = QFontMetrics(f).size(Qt::TextSingleLine, label).width();
    }
    // Only the dial's share varies: a 16-unit dial gives 68 - 50 + 16 = 34, which is the strip of
    // 16, the gap of 2 and the dial.
    const double height = MinKnobHeight - DialSize + dialSize;
    return QSize(static_cast<int>(KnobMinWidth(caption, dialSize)), static_cast<int>(height));
}

void Knob::resizeEvent(QResizeEvent* event) {
    // Before Polish there is nothing to place; event lays the parts out at the width the knob has
    // by then.
    if (parts) {
        parts->Place(event->size().width());
    }
    QWidget::resizeEvent(event);
}

void Knob::requestUpdate() {
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    if (parts) {
        parts->Update();
    }
    update();
}

void Knob::reset() {
    // SetValue limits the default to the range, so the callback below gets the stored value and
    // not the raw default.
    SetValue(defaultValue);
    if (onChanged) {
        onChanged(value);
    }
}

void Knob::showValueBubble() {
    // Formatted once, so a later SetValue does not change the text of a bubble already showing.
    bubbleText = QString::fromStdString(FormatValue(format, value));
    showBubble = true;
    requestUpdate();
    // The callback reaches the knob through this; the knob owns the timer, so the timer does not
    // outlive it.
    bubbleTimer->Start(BubbleDuration, [this] {
        showBubble = false;
        requestUpdate();
    });
}

void Knob::showEntryBubble() {
    // A knob that is not visible has no place on screen to put the popup over.
    if (!isVisible()) {
        return;
    }
    auto* popup = new QWidget(this, Qt::Popup);
    popup->setObjectName("entryBubble");
    // Closing is what frees the popup, and the entry with it, whether by Enter, Escape or a click
    // elsewhere.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto* entry = new QLineEdit(QString::fromStdString(FormatValue(format, value)), popup);
    entry->setObjectName("entry");
    // Typing replaces the value at once; an arrow key keeps it for editing.
    entry->selectAll();
    const int h = entry->minimumSizeHint().height();
    entry->setGeometry(0, 0, static_cast<int>(EntryWidth), h);
    const QPoint at = EntryBubblePos(mapToGlobal(QPointF(0, 0)), width(), h).toPoint();
    popup->setGeometry(QRect(at, QSize(static_cast<int>(EntryWidth), h)));
    // Text that reads as no number keeps the entry open, marked, so that nothing typed is lost;
    // the mark goes with the next edit. Escape or a click elsewhere closes it unchanged.
    const QPalette plain = entry->palette();
    QPalette marked = plain;
    marked.setColor(QPalette::Base, InvalidEntryFill);
    // The light fill needs dark text, since a dark theme's own text colour could be unreadable on
    // it.
    marked.setColor(QPalette::Text, Qt::black);
    // Everything local is captured by value because this runs long after showEntryBubble has
    // returned. With popup as context the connection ends when the popup is deleted.
    connect(entry, &QLineEdit::returnPressed, popup, [this, popup, entry, marked] {
        const std::optional<double> typed = ParseValue(entry->text().toStdString());
        if (!typed) {
            entry->setProperty("invalid", true);
            entry->setPalette(marked);
            return;
        }
        // The number is already read, so the popup can go first and is closed by the time
        // onChanged runs.
        popup->close();
        submitEntry(*typed);
    });
    connect(entry, &QLineEdit::textEdited, popup, [entry, plain] {
        entry->setProperty("invalid", false);
        entry->setPalette(plain);
    });
    popup->show();
    // The knob itself takes no focus, so the entry must be given it before typing can reach it.
    entry->setFocus(Qt::PopupFocusReason);
}

void Knob::submitEntry(double typed) {
    // Limited to the range but not rounded to step: in a range of 0 to 100, typing 150 gives 100
    // and 33.3 stays. The callback gets the limited value.
    value = ClampValue(typed, min, max);
    requestUpdate();
    if (onChanged) {
        onChanged(value);
    }
}

Knob* NewKnob(const QString& label, double min, double max, double start, double step,
              std::string format, std::function<void(double)> onChanged, QWidget* parent) {
    // Fields are set directly, so start is taken as given, not limited to the range, and nothing
    // is reported. With no parent the caller owns the knob. onLabelTapped and dialSize can still
    // be set before it is first shown.
    auto* k = new Knob(parent);
    k->label = label;
    k->min = min;
    k->max = max;
    k->value = start;
    k->defaultValue = start;
    k->step = step;
    k->format = std::move(format);
    k->onChanged = std::move(onChanged);
    return k;
}

} // namespace tollwick::knob
