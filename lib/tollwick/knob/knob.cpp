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
constexpr std::chrono::milliseconds bubbleDuration{5000};
const QColor bubbleFill(40, 40, 40, 220);
const QColor white(255, 255, 255, 255);
} // namespace

// The knob's parts, made once, laid out by the knob's width and refreshed from its state.
class KnobParts {
public:
    explicit KnobParts(Knob* k) : knob(k) {
        // Creation order is painting order, bottom to top.
        bubbleBg = new RoundedRect(bubbleFill, 4, k);
        bubbleBg->setObjectName("bubbleBg");
        bubbleTxt = new TextItem(white, 12, false, k);
        bubbleTxt->setObjectName("bubbleTxt");
        const QColor foreground = k->palette().color(QPalette::WindowText);
        if (k->OnLabelTapped) {
            labelWidget = new tappableLabel(k->Label, foreground, k->OnLabelTapped, k);
        } else {
            plainLabel = new TextItem(foreground, captionPixelSize, false, k);
            labelWidget = plainLabel;
        }
        labelWidget->setObjectName("caption");
        dial = new knobDial(k);
        dial->setObjectName("dial");
        lfoText = new TextItem(white, 14, true, k);
        lfoText->setObjectName("lfoText");
        dial->show();
    }

    // The caption text's width in units.
    int CaptionWidth() const { return labelWidget->minimumSizeHint().width(); }

    void Place(int w) {
        const KnobLayout l = ComputeLayout(w, CaptionWidth());
        labelWidget->setGeometry(l.Caption.toRect());
        bubbleBg->setGeometry(l.Bubble.toRect());
        bubbleTxt->setGeometry(l.Bubble.toRect());
        dial->setGeometry(l.Dial.toRect());
        lfoText->setGeometry(l.LfoText.toRect());
    }

    void Update() {
        if (plainLabel != nullptr && plainLabel->Text() != knob->Label) {
            plainLabel->SetText(knob->Label);
            Place(knob->width());
            knob->updateGeometry(); // a longer caption asks for a wider knob
        }
        if (knob->showBubble) {
            bubbleTxt->SetText(knob->bubbleText);
        }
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
    Knob* knob;
    QWidget* labelWidget = nullptr;
    TextItem* plainLabel = nullptr; // null when the caption is tappable
    knobDial* dial = nullptr;
    TextItem* lfoText = nullptr;
    RoundedRect* bubbleBg = nullptr;
    TextItem* bubbleTxt = nullptr;
};

Knob::Knob(QWidget* parent) : QWidget(parent), bubbleTimer(NewQtOneShotTimer()) {
    setFocusPolicy(Qt::NoFocus);
}

Knob::~Knob() = default;

void Knob::SetValue(double x) {
    if (std::isnan(x)) {
        return;
    }
    Value = ClampValue(x, Min, Max);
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
    bubbleTimer = std::move(timer);
}

QSize Knob::minimumSizeHint() const {
    int caption = 0;
    if (parts) {
        caption = parts->CaptionWidth();
    } else {
        // Measured as the caption will be made: the knob's font at the caption's size.
        QFont f = font();
        f.setPixelSize(captionPixelSize);
        caption = QFontMetrics(f).size(Qt::TextSingleLine, Label).width();
    }
    return QSize(static_cast<int>(KnobMinWidth(caption)), static_cast<int>(knobMinHeight));
}

void Knob::resizeEvent(QResizeEvent* event) {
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
    SetValue(DefaultValue);
    if (OnChanged) {
        OnChanged(Value);
    }
}

void Knob::showValueBubble() {
    bubbleText = QString::fromStdString(FormatValue(Format, Value));
    showBubble = true;
    requestUpdate();
    bubbleTimer->Start(bubbleDuration, [this] {
        showBubble = false;
        requestUpdate();
    });
}

void Knob::showEntryBubble() {
    if (!isVisible()) {
        return;
    }
    auto* popup = new QWidget(this, Qt::Popup);
    popup->setObjectName("entryBubble");
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto* entry = new QLineEdit(QString::fromStdString(FormatValue(Format, Value)), popup);
    entry->setObjectName("entry");
    const int h = entry->minimumSizeHint().height();
    entry->setGeometry(0, 0, static_cast<int>(entryWidth), h);
    const QPoint at = EntryBubblePos(mapToGlobal(QPointF(0, 0)), width(), h).toPoint();
    popup->setGeometry(QRect(at, QSize(static_cast<int>(entryWidth), h)));
    connect(entry, &QLineEdit::returnPressed, popup, [this, popup, entry] {
        const QString text = entry->text();
        popup->close();
        submitEntry(text);
    });
    popup->show();
    entry->setFocus(Qt::PopupFocusReason);
}

void Knob::submitEntry(const QString& text) {
    const std::optional<double> v = ParseValue(text.toStdString());
    if (!v) {
        return;
    }
    Value = ClampValue(*v, Min, Max);
    requestUpdate();
    if (OnChanged) {
        OnChanged(Value);
    }
}

Knob* NewKnob(const QString& label, double min, double max, double start, double step,
              std::string format, std::function<void(double)> onChanged, QWidget* parent) {
    auto* k = new Knob(parent);
    k->Label = label;
    k->Min = min;
    k->Max = max;
    k->Value = start;
    k->DefaultValue = start;
    k->Step = step;
    k->Format = std::move(format);
    k->OnChanged = std::move(onChanged);
    return k;
}

} // namespace tollwick::knob
