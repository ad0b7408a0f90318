#include "db/mysql/driver/login_guard.hpp"

#include "db/core/connection/profile.hpp"

#include <mysql/plugin_auth.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <errmsg.h>

namespace tarvo_db_mysql::driver {

namespace {

    // The library's authentication plugin declaration (mysql/client_plugin.h, whose own
    // includes are not installed): the common plugin header, then the login function.
    struct AuthPlugin {
        int type;
        unsigned int interface_version;
        const char* name;
        const char* author;
        const char* desc;
        unsigned int version[3];
        const char* license;
        void* mysql_api;
        int (*init)(char*, size_t, int, va_list);
        int (*deinit)();
        int (*options)(const char* option, const void*);
        int (*authenticate_user)(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql);
    };
    constexpr int authentication_plugin = 2; // MYSQL_CLIENT_AUTHENTICATION_PLUGIN
    constexpr unsigned authentication_interface = 0x0100;

    constexpr const char* allow_key = "torvane.clear_password";
    char allowed_marker = 1;

    bool allowed(MYSQL* mysql)
    {
        void* value = nullptr;
        if (mysql_get_optionv(mysql, MARIADB_OPT_USERDATA, const_cast<char*>(allow_key), &value)
            != 0)
            return false;
        return value == &allowed_marker;
    }

    // TLS is up, or will be before the first packet leaves: the library negotiates it ahead
    // of the login packet whenever it asked for it and the server offered it.
    bool over_tls(MYSQL* mysql)
    {
        return mysql_get_ssl_cipher(mysql) != nullptr
            || (mysql->options.use_ssl && (mysql->server_capabilities & CLIENT_SSL) != 0);
    }

    int refuse(MYSQL* mysql, const char* message)
    {
        mysql->net.last_errno = clear_password_refused_code;
        std::snprintf(mysql->net.sqlstate, sizeof mysql->net.sqlstate, "%s", "HY000");
        std::snprintf(mysql->net.last_error, sizeof mysql->net.last_error, "%s", message);
        return CR_ERROR;
    }

    int refuse_without_tls(MYSQL* mysql)
    {
        return refuse(mysql, tarvo_db_core::connection::cleartext_password_refused);
    }

    int send_password(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql)
    {
        const char* password = mysql->passwd ? mysql->passwd : "";
        const int length = static_cast<int>(std::strlen(password)) + 1;
        return vio->write_packet(vio, reinterpret_cast<const unsigned char*>(password), length);
    }

    int clear_password_login(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql)
    {
        if (!over_tls(mysql) && !allowed(mysql))
            return refuse_without_tls(mysql);
        return send_password(vio, mysql) != 0 ? CR_ERROR : CR_OK;
    }

    // PAM's dialog: each packet is a question, its first byte the kind (2 an echoed question,
    // 4 a password, the low bit set on the last one). The password answers the first
    // password question; a program without a terminal answers no other.
    int dialog_login(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql)
    {
        for (bool first = true;; first = false) {
            unsigned char* packet = nullptr;
            const int length = vio->read_packet(vio, &packet);
            if (length < 0)
                return CR_ERROR;
            const unsigned kind = length > 0 ? packet[0] : 0;
            if (kind == 254 || kind == 0)
                return CR_OK_HANDSHAKE_COMPLETE;
            if (!first || (kind >> 1) != 2)
                return refuse(mysql,
                    "The server's login asked a question other than the password, which the "
                    "program cannot answer");
            if (!over_tls(mysql) && !allowed(mysql))
                return refuse_without_tls(mysql);
            if (send_password(vio, mysql) != 0)
                return CR_ERROR;
            if (kind & 1)
                return CR_OK;
        }
    }

    AuthPlugin clear_password_plugin = {
        authentication_plugin,
        authentication_interface,
        "mysql_clear_password",
        "Torvane",
        "The password as plain text, sent only over TLS unless allowed",
        { 1, 0, 0 },
        "GPL",
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        clear_password_login,
    };

    AuthPlugin dialog_plugin = {
        authentication_plugin,
        authentication_interface,
        "dialog",
        "Torvane",
        "PAM's password question, answered only over TLS unless allowed",
        { 1, 0, 0 },
        "GPL",
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        dialog_login,
    };

} // namespace

bool register_login_guard()
{
    MYSQL* m = mysql_init(nullptr);
    if (!m)
        return false;
    bool ok = true;
    for (auto* plugin : { &clear_password_plugin, &dialog_plugin })
        ok = mysql_client_register_plugin(m, reinterpret_cast<st_mysql_client_plugin*>(plugin))
            && ok;
    mysql_close(m);
    return ok;
}

void allow_clear_password(MYSQL* m, bool allow)
{
    if (allow)
        mysql_optionsv(m, MARIADB_OPT_USERDATA, const_cast<char*>(allow_key), &allowed_marker);
}

} // namespace tarvo_db_mysql::driver
