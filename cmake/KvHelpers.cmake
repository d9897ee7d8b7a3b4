# kv_subsystem(<name> <dir> [WIDGETS]) builds one static library from every
# source file in its folder, so new files need no edit here.
function(kv_subsystem name dir)
  cmake_parse_arguments(ARG "WIDGETS" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.ui ${dir}/*.qrc)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(${name} PUBLIC
    KV_ARCH_WORD="${KV_ARCH_WORD}")
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  set(pch <QtCore/QString> <QtCore/QStringList> <QtCore/QVariant> <QtCore/QHash>
          <QtCore/QDir> <QtCore/QFile> <QtCore/QFileInfo> <QtCore/QObject>
          <memory> <vector> <functional> <mutex> <atomic>)
  if(ARG_WIDGETS)
    list(APPEND pch <QtWidgets/QWidget> <QtWidgets/QMainWindow> <QtWidgets/QComboBox>
                    <QtWidgets/QCheckBox> <QtWidgets/QPushButton> <QtWidgets/QMenu>)
  endif()
  target_precompile_headers(${name} PRIVATE ${pch})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# kv_test(<name> <dir> LIBS ...) builds one gtest executable from a tests folder.
function(kv_test name dir)
  cmake_parse_arguments(ARG "GUI" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  if(NOT srcs)
    return()
  endif()
  if(ARG_GUI)
    list(APPEND srcs ${PROJECT_SOURCE_DIR}/tests/mains/gui_main.cpp)
  else()
    list(APPEND srcs ${PROJECT_SOURCE_DIR}/tests/mains/core_main.cpp)
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock kv_testsupport)
  # A fixture of a test file's own (in its anonymous namespace) is the base of
  # gtest's test classes; GCC warns about that once the file is compiled
  # inside a batch, where it is no longer the main file.
  target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  # qt_print.h: failing assertions print Qt strings as text in every test
  # file. The headers most test files include are read once per test
  # program: reading them took half of a window test's build.
  set(pch <gtest/gtest.h> <QtCore/QString> <QtCore/QDir> <QtCore/QFile> <QtCore/QFileInfo>
          <QtCore/QTemporaryDir> <QtCore/QProcess> <QtCore/QTimer> <memory> <vector> <functional>
          <atomic> <thread> ${PROJECT_SOURCE_DIR}/tests/support/qt_print.h)
  if(ARG_GUI)
    list(APPEND pch <QtWidgets/QApplication> <QtWidgets/QComboBox> <QtWidgets/QAbstractButton>
                    <QtWidgets/QLineEdit> <QtWidgets/QTableView> <QtWidgets/QMenu> <QtWidgets/QCheckBox>
                    <QtWidgets/QPlainTextEdit> <QtWidgets/QPushButton> <QtWidgets/QLabel>
                    <QtWidgets/QMessageBox> <QtWidgets/QTreeWidget> <QtTest/QTest>)
  endif()
  target_precompile_headers(${name} PRIVATE ${pch})
  target_compile_definitions(${name} PRIVATE
    KV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KV_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KV_APP_DIR="${KV_APP_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8")
endfunction()
