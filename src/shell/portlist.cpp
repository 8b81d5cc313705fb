/*
 * Stores each port's description as extra item data on the box and shows it through a delegate, so
 * the item text stays untouched. describe() does the lookup and sizes the list; initStyleOption()
 * later reads only the stored data, so painting does not query the catalogue. Both build the line
 * with shownText(), so the measured text is the painted one.
 */
#include "shell/portlist.h"

#include "link/portcatalogue.h"
#include "settings/confirmation.h"
#include "shell/localtext.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPalette>
#include <QStyle>

#include <algorithm>

namespace vorlane {

PortList::PortList(QObject *parent)
    : QStyledItemDelegate(parent)
{ }

void PortList::describe(QComboBox *box, PortCatalogue &ports)
{
    // The delegate is installed once and belongs to the box; later calls only refresh the entries'
    // data.
    if (!qobject_cast<PortList *>(box->itemDelegate()))
        box->setItemDelegate(new PortList(box));
    const QColor absent = box->palette().color(QPalette::Disabled, QPalette::Text);
    const QFontMetrics metrics(box->view()->font());
    int widest = 0;
    for (int i = 0; i < box->count(); ++i) {
        // The entry's text as the confirmation takes it: "COM5" is port 5.
        const std::string text = toLocal(box->itemText(i));
        const std::string port = portFromBox(text);
        std::optional<PortInfo> info;
        try {
            info = ports.describe(port);
        } catch (...) {
            // The system's records cannot be read now: a plain name.
        }
        if (info) {
            const QString description = fromLocal(info->description);
            box->setItemData(i, description, DescriptionRole);
            box->setItemData(i, description, Qt::ToolTipRole);
            // An empty value clears the grey left by an earlier call, so a port that has come back
            // gets its normal colour.
            box->setItemData(i, QVariant(), Qt::ForegroundRole);
        } else {
            box->setItemData(i, QVariant(), DescriptionRole);
            box->setItemData(i, QVariant(), Qt::ToolTipRole);
            box->setItemData(i, absent, Qt::ForegroundRole);
        }
        // Measured after the roles are set, because shownText() reads the description from them.
        widest = std::max(widest,
            metrics.horizontalAdvance(shownText(box->model()->index(i, box->modelColumn()))));
    }
    // Wide enough for the longest description; the box itself keeps its size.
    const int frame = 2 * box->view()->frameWidth() + 16
        + box->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, box);
    box->view()->setMinimumWidth(std::max(box->width(), widest + frame));
}

QString PortList::shownText(const QModelIndex &entry)
{
    const QString name = entry.data(Qt::DisplayRole).toString();
    const QString description = entry.data(DescriptionRole).toString();
    return description.isEmpty() ? name : name + QStringLiteral(" — ") + description;
}

void PortList::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The base class fills in the plain name, so the longer text has to be set after it.
    option->text = shownText(index);
}

} // namespace vorlane
