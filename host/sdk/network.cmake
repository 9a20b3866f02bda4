# Sockets and controller of the console SDK over the host's BSD sockets (no controller
# attached). Included by host/sdk/CMakeLists.txt.
add_library(sdk_net STATIC
  ${CMAKE_CURRENT_LIST_DIR}/net/network.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net/call_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net/console_port.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net/wpad.cpp)
target_link_libraries(sdk_net PUBLIC sdk_headers PRIVATE sdk_settings)
