// SPDX-License-Identifier: GPL-3.0-or-later
// A two-state slide switch and the groups that turn rows of them on and off.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ui {

// A slide toggle: a dark slot with a round knob, grey at the left when off, green at the right
// when on. A tap only calls its tap callback; whoever owns the switch decides its state.
// An on/off toggle: "analog" names only its look of a physical slide switch.
class AnalogSwitch : public QWidget {
    Q_OBJECT

public:
    // Makes a switch with its name, state and tap callback (may be empty). Event thread.
    AnalogSwitch(std::string name, bool on, std::function<void()> onTapped,
                 QWidget* parent = nullptr);

    // The switch's name: its label in a group's row.
    std::string name;
    // What a group reports for it: its name unless the group was given identifiers.
    std::string id;

    // Whether the switch is on. Event thread.
    bool IsOn() const { return on; }
    // Stores the state and repaints, also when it does not change. Event thread.
    void SetOn(bool value);
    // The switch's picture at w × h device pixels, RGBA8888; depends on the state alone.
    // Event thread.
    QImage Draw(int w, int h) const;
    // A tap: calls the tap callback if there is one. Event thread.
    void Tapped();
    // Replaces the tap callback (may be empty), for an owner that needs the switch first.
    // Event thread.
    void SetOnTapped(std::function<void()> f) { onTapped = std::move(f); }

    // The smallest size that shows the switch: 40 × 24 units, also the preferred size.
    QSize minimumSizeHint() const override { return {40, 24}; }
    QSize sizeHint() const override { return minimumSizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend class AnalogSwitchGroup;

    bool on;
    std::function<void()> onTapped;
    bool pressed = false;
};

// Makes a switch with its name, initial state and tap callback (may be empty). Event thread.
AnalogSwitch* NewAnalogSwitch(std::string name, bool on, std::function<void()> onTapped,
                              QWidget* parent = nullptr);

// An ordered row of switches that the group turns on and off when they are tapped. Exclusive:
// exactly one on, like radio buttons. Multiple: any number on, but a tap never turns off the
// last one. Reports the names of the switches that are on after every tap it lets through.
class AnalogSwitchGroup : public QObject {
    Q_OBJECT

public:
    // Receives the names of the switches that are on, in switch order.
    using ChangedFn = std::function<void(const std::vector<std::string>&)>;

    // Deletes the switches that no row holds; switches in a row no longer react to taps.
    ~AnalogSwitchGroup() override;

    // The names of the switches that are on, in switch order. Event thread.
    std::vector<std::string> Active() const;
    // A new row widget (owned by the caller) holding each switch centred above its label, left
    // to right. The switches move into the newest row, which then owns them. Event thread.
    QWidget* NewRow();
    // Gives the switches their tooltips, in switch order; in a multiple group, the one switch
    // that is on alone says `lastOn` instead, which a tap that cannot turn it off also shows at
    // once. Event thread.
    void SetToolTips(std::vector<QString> perSwitch, QString lastOn = {});
    // Turns on exactly the switches named in `ids`, as a change from elsewhere (a plugin's host,
    // a patch) would, without reporting it; unknown names are ignored, and a list that names
    // none of them changes nothing. Event thread.
    void SetActive(const std::vector<std::string>& ids);

private:
    AnalogSwitchGroup(bool exclusive, ChangedFn onChanged, QObject* parent);
    void addSwitch(const std::string& id, const std::string& name, bool on);
    void toggle(const std::string& id);
    void showTips();

    friend AnalogSwitchGroup* NewAnalogSwitchGroup(const std::vector<std::string>&,
                                                   const std::string&,
                                                   std::function<void(const std::string&)>,
                                                   QObject*);
    friend AnalogSwitchGroup* NewAnalogSwitchGroupMulti(const std::vector<std::string>&,
                                                        const std::vector<std::string>&, ChangedFn,
                                                        QObject*, const std::vector<std::string>&);

    std::vector<QPointer<AnalogSwitch>> switches;
    bool exclusive;
    ChangedFn onChanged;
    std::vector<QString> tips;
    QString lastOnTip;
};

// Makes an exclusive group of switches named `names` with `selected` on, and reports
// `selected` exactly as passed to `onChanged` (may be empty), also when no switch bears that
// name. Later taps report the name of the one switch that is on. Event thread.
AnalogSwitchGroup* NewAnalogSwitchGroup(const std::vector<std::string>& names,
                                        const std::string& selected,
                                        std::function<void(const std::string&)> onChanged,
                                        QObject* parent = nullptr);

// Makes a multiple group of switches with identifiers `ids`, those in `startOn` on, and reports
// `startOn` exactly as passed, in its own order, to `onChanged` (may be empty). Later taps
// report Active(). The switches are labelled `labels` (translated texts, say) where given, else
// by their identifiers; a label never travels back. Event thread.
AnalogSwitchGroup* NewAnalogSwitchGroupMulti(const std::vector<std::string>& ids,
                                             const std::vector<std::string>& startOn,
                                             AnalogSwitchGroup::ChangedFn onChanged,
                                             QObject* parent = nullptr,
                                             const std::vector<std::string>& labels = {});

} // namespace ui
