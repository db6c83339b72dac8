// Placeholder translation unit while res/qrc is empty.
