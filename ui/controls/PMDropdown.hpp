// A pop-up choice with a rounded border and a hover look. onSelectionChanged
// hears the user's picks (mouse or keyboard), never choices made in code.
#pragma once

#include "ui/style/PMThemed.hpp"

#include <QComboBox>

#include <functional>
#include <optional>

namespace pellmark {

class PMDropdown : public PMThemed<QComboBox> {
public:
    static constexpr double cornerRadius = 6;

    PMDropdown(const QStringList& items, int selectedIndex, const QString& accessibilityIdentifier = {},
               QWidget* parent = nullptr);

    // An index outside the items selects nothing explicitly.
    void setItems(const QStringList& items, int selectedIndex);
    int selectedIndex() const { return currentIndex(); }
    std::optional<QString> selectedTitle() const;

    std::function<void(int)> onSelectionChanged;

    QColor backgroundColor() const;
    QColor borderColor() const;
    QColor contentColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fill(const QStringList& items, int selectedIndex);
    void describe();
};

} // namespace pellmark
