#pragma once

#include <QList>
#include <QString>
#include <QWidget>

// Where the direct children of parent, captions sized to their text among them, run out of
// it or into one another: the first such fault in words, or an empty string where there is
// none. QCOMPARE against an empty string shows the fault.
inline QString LayoutFault(const QWidget &parent)
{
    const QList<QWidget *> parts = parent.findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (const QWidget *a : parts) {
        if (!parent.rect().contains(a->geometry()))
            return a->objectName() + QStringLiteral(" runs out of ") + parent.objectName();
        for (const QWidget *b : parts)
            if (a != b && a->geometry().intersects(b->geometry()))
                return a->objectName() + QStringLiteral(" overlaps ") + b->objectName();
    }
    return {};
}
