/*
 * Builds a bar of fixed width that shows the horizontal-split cursor.
 */
#include "panesplitter.h"

PaneSplitter::PaneSplitter(QWidget *parent)
    : QWidget(parent)
{
    setFixedWidth(3);
    setCursor(Qt::SplitHCursor);
}
