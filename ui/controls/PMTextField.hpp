// A single-line input with its own rounded border; focus shows only as the
// border's colour. An optional check marks text it rejects with the danger
// colour (empty text is never marked).
#pragma once

#include "ui/style/PMThemed.hpp"

#include <QLineEdit>

#include <functional>

namespace pellmark {

class PMTextField : public PMThemed<QLineEdit> {
public:
    static constexpr int horizontalPadding = 10;
    static constexpr int verticalPadding = 6;
    static constexpr double cornerRadius = 6;

    explicit PMTextField(const QString& placeholder, QWidget* parent = nullptr);

    // None is stored as the empty string.
    void setPlaceholderString(const std::optional<QString>& placeholder);
    QString placeholderString() const { return placeholderText(); }

    // Run on every edit and when editing ends.
    void setValidator(std::function<bool(const QString&)> validator);
    bool isValid() const;

    QColor backgroundColor() const;
    QColor borderColor() const;
    QColor textColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void appearanceChanged() override;
    void changeEvent(QEvent* event) override;
    void focusChanged() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void recolour();

    std::function<bool(const QString&)> validator_;
};

} // namespace pellmark
