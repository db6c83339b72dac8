# Skinned display: the skin model and panel arithmetic (no widgets) in
# vantrel_core; the panel windows in vantrel_gui.
target_sources(vantrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BmpHeader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SkinIni.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SkinModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FieldText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NetStatsModel.cpp)
target_sources(vantrel_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PanelFonts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SkinMenu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CSkinButton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CSkinWnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CTopWnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CBottomWnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CConnStatsWnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CNetStatsWnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CWebStatsWnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CSkinFolderDlg.cpp)
