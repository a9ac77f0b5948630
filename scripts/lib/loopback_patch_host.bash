# A patch host on loopback, as a real one serves patches: nginx over HTTPS with a certificate for
# localhost from a throwaway CA. Sourced by the scripts that need one (the demo, the benchmarks);
# they call the functions below and stop nginx themselves.

# Writes a throwaway CA ("$1/ca.pem") and a certificate for localhost signed by it
# ("$1/server.pem", "$1/server.key") into the existing folder $1.
make_loopback_pki() {
    local pki=$1
    cat >"$pki/ca.cnf" <<'CNF'
[req]
distinguished_name = name
x509_extensions = ca
prompt = no
[name]
CN = Tarvo loopback patch host CA
[ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
CNF
    cat >"$pki/server.ext" <<'EXT'
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
EXT
    openssl req -x509 -config "$pki/ca.cnf" -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -keyout "$pki/ca.key" -out "$pki/ca.pem" -days 1 &&
        openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=localhost" \
            -keyout "$pki/server.key" -out "$pki/server.csr" &&
        openssl x509 -req -in "$pki/server.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -CAcreateserial \
            -extfile "$pki/server.ext" -days 1 -out "$pki/server.pem"
}

loopback_port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Starts nginx in the background serving the folder $3 on 127.0.0.1:$2 over HTTPS with the
# certificate in $4 (made by make_loopback_pki); its configuration and logs go to the new folder
# $1. Sets loopback_nginx_pid and waits until the port answers; fails (with nginx's error log on
# standard error) when the port is taken or nginx does not come up.
start_loopback_nginx() {
    local nginx_dir=$1 port=$2 root=$3 pki=$4
    loopback_nginx_pid=
    if loopback_port_open "$port"; then
        echo "port $port on 127.0.0.1 is already in use; stop whatever listens there" >&2
        return 1
    fi
    mkdir "$nginx_dir"
    # Run as root, nginx would hand its workers to an unprivileged user that cannot read this folder.
    local worker_user=
    ((EUID == 0)) && worker_user="user $(id -un) $(id -gn);"
    cat >"$nginx_dir/nginx.conf" <<CONF
$worker_user
daemon off;
worker_processes 1;
pid $nginx_dir/nginx.pid;
error_log $nginx_dir/error.log;
events { worker_connections 64; }
http {
    access_log $nginx_dir/access.log;
    client_body_temp_path $nginx_dir/client_body;
    proxy_temp_path $nginx_dir/proxy;
    fastcgi_temp_path $nginx_dir/fastcgi;
    uwsgi_temp_path $nginx_dir/uwsgi;
    scgi_temp_path $nginx_dir/scgi;
    types { text/plain txt; }
    default_type application/octet-stream;
    server {
        listen 127.0.0.1:$port ssl;
        server_name localhost;
        ssl_certificate $pki/server.pem;
        ssl_certificate_key $pki/server.key;
        ssl_protocols TLSv1.2 TLSv1.3;
        root $root;
    }
}
CONF
    nginx -p "$nginx_dir/" -e "$nginx_dir/error.log" -c "$nginx_dir/nginx.conf" &
    loopback_nginx_pid=$!
    for _ in $(seq 100); do
        loopback_port_open "$port" && return 0
        kill -0 "$loopback_nginx_pid" 2>/dev/null || break
        sleep 0.1
    done
    cat "$nginx_dir/error.log" >&2
    echo "nginx does not answer on port $port" >&2
    return 1
}

# Stops the nginx that start_loopback_nginx started, if any.
stop_loopback_nginx() {
    if [[ -n ${loopback_nginx_pid:-} ]]; then
        kill "$loopback_nginx_pid" 2>/dev/null || true
        wait "$loopback_nginx_pid" 2>/dev/null || true
        loopback_nginx_pid=
    fi
}
