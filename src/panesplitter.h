#pragma once

#include <QWidget>

// The 3-pixel bar between the list and the details pane.
class PaneSplitter : public QWidget
{
    Q_OBJECT

public:
    explicit PaneSplitter(QWidget *parent = nullptr);
};
