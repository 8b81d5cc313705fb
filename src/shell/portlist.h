#pragma once

#include <QStyledItemDelegate>

class QComboBox;

namespace vorlane {

class PortCatalogue;

// The port box's list with what each port is: an entry whose port is on the machine shows its
// description after its name ("COM5 — USB serial (1A86:7523)"), the others are grey. The entry's
// own text stays the port's name alone, so choosing it puts only that into the box and the
// settings keep what they always held.
class PortList : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // The role that holds an entry's description; absent for a port that is not there.
    static constexpr int DescriptionRole = Qt::UserRole + 1;

    explicit PortList(QObject *parent = nullptr);

    // Looks each entry of the box up in the catalogue anew and lets the list show the result.
    static void describe(QComboBox *box, PortCatalogue &ports);
    // The entry as the list shows it: its name, and its description when it has one.
    static QString shownText(const QModelIndex &entry);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

} // namespace vorlane
