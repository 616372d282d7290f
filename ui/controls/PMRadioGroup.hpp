// Radio cards, one per option, in one or more columns. A click anywhere on
// a card, or the arrow keys when the group has focus, choose; every user
// choice calls onSelectionChanged, even of the option already chosen.
// Writing setSelectedId() in code is silent.
#pragma once

#include "ui/style/PMThemed.hpp"

#include <functional>
#include <optional>
#include <vector>

namespace pellmark {

struct PMRadioOption {
    QString id;
    QString title;
    // A second line appears only when present (even if empty).
    std::optional<QString> description;
};

class PMRadioCard;

class PMRadioGroup : public PMThemed<QWidget> {
public:
    PMRadioGroup(std::vector<PMRadioOption> options, const QString& selectedId, int columns = 1,
                 std::optional<int> fixedOptionHeight = std::nullopt, QWidget* parent = nullptr);

    const QString& selectedId() const { return selectedId_; }
    // An id that matches no option leaves every card unselected.
    void setSelectedId(const QString& id);

    std::function<void(const QString&)> onSelectionChanged;

    int columns() const { return columns_; }
    int optionSpacing() const { return optionSpacing_; }
    int padding() const { return padding_; }
    const std::vector<PMRadioCard*>& cards() const { return cards_; }

    // A user's choice of the option at `index` (a click or a key).
    void choose(int index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<PMRadioOption> options_;
    QString selectedId_;
    int columns_;
    int optionSpacing_;
    int padding_;
    std::vector<PMRadioCard*> cards_;
};

// One option's card: the radio mark, the title and the description.
class PMRadioCard : public PMThemed<QWidget> {
public:
    PMRadioCard(const PMRadioOption& option, int index, int padding, PMRadioGroup* group);

    bool isSelected() const;
    QColor backgroundColor() const;
    QColor borderColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int textHeight(int width) const;

    PMRadioOption option_;
    int index_;
    int padding_;
    PMRadioGroup* group_;
    bool pressed_ = false;
};

} // namespace pellmark
