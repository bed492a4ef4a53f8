#pragma once

#include "Unit1.h"
#include "document.h"

// The main window on a document of its own, made in the order the program entry makes them.
struct DocumentOfWindow {
    explicit DocumentOfWindow(const QString &listPath)
        : document(listPath)
    {}
    Document document;
};

class TestWindow : private DocumentOfWindow, public TForm1
{
public:
    explicit TestWindow(const QString &listPath)
        : DocumentOfWindow(listPath)
        , TForm1(DocumentOfWindow::document)
    {}

    [[nodiscard]] Document &Doc() { return DocumentOfWindow::document; }
};
