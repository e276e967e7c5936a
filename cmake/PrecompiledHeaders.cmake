# Precompiled headers (-DTARNWICK_PCH=ON): Qt's and GoogleTest's headers are most of what
# every source of a library or test parses, and compiling them once per target saves that on
# every other source. Each list names only headers of modules the target links.
#
# They are off by default because they did not pay where the project is built. The default
# tree from a clean clone with an empty ccache, on two cores, took 628 s with them and 430 s
# without: each target compiles its own header, and ccache reads the large compiled header
# again for every source that uses it.
#
# ccache caches sources that use a precompiled header only with these sloppiness settings
# (a header made in the build is newer than ccache expects, and __DATE__ / __TIME__ in it);
# without them every such source would be compiled anew.

set(tarnwick_pch_core
    <QByteArray> <QObject> <QString> <QStringList> <QVariant>
    <algorithm> <array> <cstdint> <functional> <memory> <optional> <string> <vector>)
set(tarnwick_pch_network ${tarnwick_pch_core} <QHostAddress> <QTcpSocket> <QTimer> <QUdpSocket>)
set(tarnwick_pch_widgets ${tarnwick_pch_network}
    <QAbstractItemModel> <QApplication> <QDialog> <QHBoxLayout> <QLabel> <QLineEdit>
    <QPushButton> <QVBoxLayout> <QWidget>)
set(tarnwick_pch_test <gtest/gtest.h> <QTest> <QTemporaryDir>)

# target: which list, plus GoogleTest for the test programs.
function(tarnwick_precompile kind)
    foreach(target IN LISTS ARGN)
        if(TARGET ${target})
            target_precompile_headers(${target} PRIVATE ${tarnwick_pch_${kind}})
        endif()
    endforeach()
endfunction()
function(tarnwick_precompile_test kind)
    foreach(target IN LISTS ARGN)
        if(TARGET ${target})
            target_precompile_headers(${target} PRIVATE ${tarnwick_pch_${kind}} ${tarnwick_pch_test})
        endif()
    endforeach()
endfunction()

tarnwick_precompile(network tarnwick_net tarnwick_core tarnwick_app tarnwick_sim_lib)
tarnwick_precompile(widgets tarnwick_ui)
tarnwick_precompile_test(network test_core test_app test_sim test_modbus test_eip_client test_discovery)
tarnwick_precompile_test(widgets test_ui test_ui_devices test_ui_x11 test_dhcp_clients)
